/*
 * Runs tables of patterns through NamePattern and NormalizePattern and compares the results with
 * written-out expectations. Pattern and name are both decoded to code points before they meet, so
 * a question mark takes one character however many UTF-8 bytes it has. A single star stays inside
 * one folder while a double star crosses them. Case folding is a switch given when the pattern is
 * built.
 */
#include <gtest/gtest.h>

#include <string>

#include "tool/MemberSelection.h"
#include "tool/NamePattern.h"

namespace duv {
namespace {

bool Match(const std::u8string& pattern, const std::u8string& name) {
    auto text = [](const std::u8string& s) { return DecodeUtf8(std::string(s.begin(), s.end())); };
    return NamePattern(text(pattern)).Matches(text(name));
}

TEST(NamePatternTest, MatchesLikeAShell) {
    struct Case {
        std::u8string pattern, name;
        bool match;
    };
    const Case cases[] = {
        {u8"a.txt", u8"a.txt", true},
        {u8"a.txt", u8"b.txt", false},
        {u8"*.txt", u8"a.txt", true},
        {u8"*.txt", u8"d/a.txt", false},
        {u8"*/*.txt", u8"d/a.txt", true},
        {u8"**.txt", u8"d/e/a.txt", true},
        {u8"**/a.txt", u8"d/e/a.txt", true},
        // "**/" is any number of whole folders, none included.
        {u8"**/a.txt", u8"a.txt", true},
        {u8"**/*.txt", u8"a.txt", true},
        {u8"**/*.txt", u8"d/e/a.txt", true},
        {u8"**/a.txt", u8"xa.txt", false},
        {u8"d/**/a.txt", u8"d/a.txt", true},
        {u8"d/**/a.txt", u8"d/e/f/a.txt", true},
        {u8"d/**/a.txt", u8"da.txt", false},
        {u8"x**/a.txt", u8"xy/a.txt", true},
        {u8"x**/a.txt", u8"x/a.txt", true},
        {u8"?.bmp", u8"x.bmp", true},
        {u8"?.bmp", u8"xy.bmp", false},
        {u8"???", u8"a/b", false},
        {u8"日本語/?.txt", u8"日本語/表.txt", true},
        {u8"[a-c]x", u8"bx", true},
        {u8"[!a-c]x", u8"bx", false},
        {u8"[^a-c]x", u8"dx", true},
        {u8"[]]", u8"]", true},
        {u8"[a", u8"[a", true},
        {u8"\\*", u8"*", true},
        {u8"\\*", u8"a", false},
        {u8"*", u8"", true},
        {u8"", u8"", true},
        {u8"", u8"a", false},
        // A pattern that names a folder selects what is inside it.
        {u8"data", u8"data/a.bmp", true},
        {u8"da*", u8"data/sub/b.wav", true},
        {u8"data", u8"database", false},
        {u8"sub", u8"data/sub/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Match(c.pattern, c.name), c.match)
            << std::string(c.pattern.begin(), c.pattern.end()) << " vs "
            << std::string(c.name.begin(), c.name.end());
}

TEST(NamePatternTest, FoldsCaseOnlyWhenAsked) {
    auto text = [](const std::u8string& s) { return DecodeUtf8(std::string(s.begin(), s.end())); };
    struct Case {
        std::u8string pattern, name;
        bool folded, exact;
    };
    // Folding reaches into bracket ranges: [A-C] takes b when folded and refuses it when exact.
    const Case cases[] = {
        {u8"D1/B.TXT", u8"d1/b.txt", true, false},
        {u8"[A-C].txt", u8"b.txt", true, false},
        {u8"\u00c9T\u00c9", u8"\u00e9t\u00e9", true, false},
        {u8"\uff21", u8"\uff41", true, false},  // full-width A and a
        {u8"\u30a2", u8"\u30a2", true, true},   // kana have no case
        {u8"a.txt", u8"b.txt", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
        EXPECT_EQ(NamePattern(text(c.pattern), true).Matches(text(c.name)), c.folded);
        EXPECT_EQ(NamePattern(text(c.pattern), false).Matches(text(c.name)), c.exact);
    }
}

TEST(NamePatternTest, PatternsAreNormalizedAsFolderSpellings) {
    struct Case {
        std::string given;
        bool windows;
        CodePoints normalized;
    };
    // With windows false a backslash stays in the pattern, where it escapes the next character. A
    // lone slash is kept although trailing slashes are dropped, so the result is not empty.
    const Case cases[] = {
        {"docs/", false, U"docs"},
        {"./docs", false, U"docs"},
        {".//./a.txt", false, U"a.txt"},
        {"d1\\b.txt", true, U"d1/b.txt"},
        {".\\d1\\", true, U"d1"},
        {"d1\\b.txt", false, U"d1\\b.txt"},
        {"/", false, U"/"},
        {"..", false, U".."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizePattern(c.given, c.windows), c.normalized) << c.given;
}

TEST(NamePatternTest, ManyStarsOverALongNameStayCheap) {
    // A backtracking matcher takes exponential time here.
    std::u8string pattern, name(8000, u8'a');
    // This leaves 40 stars to share out 8000 letters, and the closing b fails every split until
    // the name gains one too.
    for (int i = 0; i < 40; ++i) pattern += u8"*a";
    pattern += u8"b";
    EXPECT_FALSE(Match(pattern, name));
    EXPECT_TRUE(Match(pattern, name + u8"b"));
}

}  // namespace
}  // namespace duv
