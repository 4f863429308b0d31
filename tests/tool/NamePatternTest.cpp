#include <gtest/gtest.h>

#include <string>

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

TEST(NamePatternTest, ManyStarsOverALongNameStayCheap) {
    // A backtracking matcher takes exponential time here.
    std::u8string pattern, name(8000, u8'a');
    for (int i = 0; i < 40; ++i) pattern += u8"*a";
    pattern += u8"b";
    EXPECT_FALSE(Match(pattern, name));
    EXPECT_TRUE(Match(pattern, name + u8"b"));
}

}  // namespace
}  // namespace duv
