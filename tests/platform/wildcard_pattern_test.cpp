#include <gtest/gtest.h>

#include <string>

#include "platform/WildcardPattern.h"

namespace duv {
namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(WildcardPattern, MatchesLikeTheWin32DirectorySearch) {
    const MatchCase cases[] = {
        // "*.*" is every name, with or without a dot.
        {"*.*", "README", true},
        {"*.*", "a.txt", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*", "README", true},
        {"*", "", true},
        // Plain stars and question marks.
        {"*.txt", "a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "a.b.txt", true},
        {"a*c", "abbbc", true},
        {"a*c", "abbbd", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"READ??", "README", true},
        {"READ?", "README", false},
        // ASCII letters match regardless of case.
        {"*.TXT", "a.txt", true},
        {"readme", "README", true},
        // Rules inherited from 8.3 names.
        {"README.*", "README", true},
        {"README.*", "README.md", true},
        {"*.", "README", true},
        {"*.", "a.txt", false},
        {"a??", "a", true},
        {"a??", "abc", true},
        {"a??", "abcd", false},
        {"a?b", "a.b", false},
        {"a?.txt", "a.txt", true},
        {"?", ".", false},
        // Literal characters.
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(WildcardPattern(c.pattern).Matches(c.name), c.matches)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

// A double-byte character is one character: '?' takes both bytes, a star
// cannot end inside one, and its second byte (here 0x41, 'A') is not folded.
TEST(WildcardPattern, CountsShiftJisCharactersAsOne) {
    const std::string kanji = "\x95\x5C";  // second byte is the backslash
    const std::string kanjiA = "\x82\x41";
    const MatchCase cases[] = {
        {"?", "\x95\x5C", true},
        {"??", "\x95\x5C", true},  // the second '?' matches the end
        {"?x", "\x95\x5Cx", true},
        {"*A", "\x82\x41", false},
        {"*a", "\x82\x61", false},
        {"\x82\x41", "\x82\x61", false},
        {"\x82\x41*", "\x82\x41.txt", true},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(WildcardPattern(c.pattern).Matches(c.name), c.matches)
            << "pattern " << ::testing::PrintToString(std::string(c.pattern)) << " name "
            << ::testing::PrintToString(std::string(c.name));
    }
    EXPECT_TRUE(WildcardPattern(kanji + "*").Matches(kanji + "abc"));
    EXPECT_FALSE(WildcardPattern("?").Matches(kanjiA + "x"));
}

TEST(WildcardPattern, HasWildcards) {
    EXPECT_TRUE(WildcardPattern::HasWildcards("*.*"));
    EXPECT_TRUE(WildcardPattern::HasWildcards("a?"));
    EXPECT_FALSE(WildcardPattern::HasWildcards("a.txt"));
}

// Many stars against a long name that almost matches: a backtracking matcher
// would take exponential time, this one stays linear in the product.
TEST(WildcardPattern, ManyStarsStayCheap) {
    const std::string name(250, 'a');
    EXPECT_FALSE(WildcardPattern("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b").Matches(name));
    EXPECT_TRUE(WildcardPattern("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*").Matches(name));
}

}  // namespace
}  // namespace duv
