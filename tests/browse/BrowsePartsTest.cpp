// The pieces of gca browse's server that decide what a request gets: the
// Range header, the Host header, the token and the paths a request may name.
#include <gtest/gtest.h>

#include "browse/BrowseCatalog.h"
#include "browse/BrowseServer.h"
#include "browse/RequestGuard.h"

namespace duv {
namespace {

// Bounds are a half-open interval, so "bytes=10-19" gives first 10 and end 20, and the suffix
// "bytes=-5" gives 995 to 1000. A start at or past the end is Unsatisfiable, while a header that
// can't be parsed falls back to the whole member.
TEST(BrowseRange, HeadersAgainstAMemberOf1000Bytes) {
    struct Case {
        const char* header;
        ByteRange::Kind kind;
        uint64_t first, end;
    } cases[] = {
        {"", ByteRange::Whole, 0, 1000},
        {"bytes=0-0", ByteRange::Part, 0, 1},
        {"bytes=10-19", ByteRange::Part, 10, 20},
        {"bytes=999-", ByteRange::Part, 999, 1000},
        {"bytes=10-5000", ByteRange::Part, 10, 1000},  // clipped to the end
        {"bytes=-5", ByteRange::Part, 995, 1000},
        {"bytes=-5000", ByteRange::Part, 0, 1000},
        {"bytes=1000-", ByteRange::Unsatisfiable, 0, 0},
        {"bytes=1000-2000", ByteRange::Unsatisfiable, 0, 0},
        {"bytes=-0", ByteRange::Unsatisfiable, 0, 0},
        {"bytes=9999999999999999999-", ByteRange::Unsatisfiable, 0, 0},
        // Not understood, or several ranges: the whole member.
        {"bytes=20-10", ByteRange::Whole, 0, 1000},
        {"bytes=0-1,5-9", ByteRange::Whole, 0, 1000},
        {"items=0-1", ByteRange::Whole, 0, 1000},
        {"bytes=a-b", ByteRange::Whole, 0, 1000},
        {"bytes=-", ByteRange::Whole, 0, 1000},
        {"bytes=5", ByteRange::Whole, 0, 1000},
        {"bytes= 5-6", ByteRange::Whole, 0, 1000},
        {"bytes=99999999999999999999-", ByteRange::Whole, 0, 1000},  // more than 19 digits
        {"bytes=0-99999999999999999999", ByteRange::Whole, 0, 1000},
    };
    for (const Case& c : cases) {
        const ByteRange range = ParseRange(c.header, 1000);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        // The bounds count only when the kind is right, and an Unsatisfiable result promises none,
        // so the zeros in those rows are not compared.
        if (range.kind == c.kind && c.kind != ByteRange::Unsatisfiable) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.end, c.end) << c.header;
        }
    }
    // An empty member has no byte 0 and no last byte, so both forms fail here, though a request
    // without a range still gets the whole of nothing.
    EXPECT_EQ(ParseRange("bytes=0-", 0).kind, ByteRange::Unsatisfiable);
    EXPECT_EQ(ParseRange("bytes=-1", 0).kind, ByteRange::Unsatisfiable);
    EXPECT_EQ(ParseRange("", 0).kind, ByteRange::Whole);
}

TEST(BrowseGuard, HostHeaders) {
    // The port is part of the check: a Host header may leave it out, but one that names a port
    // must name 8080.
    const RequestGuard guard("0123456789abcdef0123456789abcdef", 8080);
    for (const char* host : {"127.0.0.1:8080", "localhost:8080", "[::1]:8080", "192.168.1.20:8080",
                             "127.0.0.1", "localhost", "[fe80::1]"})
        EXPECT_TRUE(guard.HostAllowed(host)) << host;
    // Each host here is close to an accepted one: a DNS name that begins with an address, a
    // trailing dot, a port with one digit too many, an octet of 256, three or five octets.
    for (const char* host :
         {"", "evil.example", "evil.example:8080", "127.0.0.1.nip.io:8080", "localhost.:8080",
          "localhost:8081", "127.0.0.1:80800", "127.0.0.1:", "256.0.0.1:8080", "1.2.3:8080",
          "1.2.3.4.5:8080", "[::1]:8081", "[evil]:8080", "localhost:8080x", "127.0.0.01234:8080"})
        EXPECT_FALSE(guard.HostAllowed(host)) << host;
}

TEST(BrowseGuard, Tokens) {
    const std::string token = RequestGuard::NewToken();
    // Fatal if wrong, because the code below cuts the token at 31 and writes to index 31.
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(token, RequestGuard::NewToken());
    const RequestGuard guard(token, 1);
    EXPECT_TRUE(guard.TokenMatches(token));
    EXPECT_FALSE(guard.TokenMatches(""));
    EXPECT_FALSE(guard.TokenMatches(token.substr(0, 31)));
    EXPECT_FALSE(guard.TokenMatches(token + "0"));
    std::string other = token;
    // Changes the last digit alone and always to a different one, so a comparison that stops
    // before the end would be caught.
    other[31] = other[31] == '0' ? '1' : '0';
    EXPECT_FALSE(guard.TokenMatches(other));
}

TEST(BrowseGuard, PathsARequestMayName) {
    // Dots are refused only when "." or ".." is a whole component; "..." and "a.." are ordinary
    // names.
    for (const char* path : {"a", "a/b", "docs/表紙.txt", "...", "a/.b", "..a", "a.."})
        EXPECT_TRUE(SafeRequestPath(path, false)) << path;
    for (const char* path :
         {"", "..", ".", "../a", "a/..", "a/../b", "./a", "a/./b", "/a", "a/", "a//b"})
        EXPECT_FALSE(SafeRequestPath(path, false)) << path;
    // The second argument decides only whether the empty path may pass.
    EXPECT_TRUE(SafeRequestPath("", true));
    // The explicit length keeps the NUL in the string; built from the literal alone, it would be
    // just "a".
    EXPECT_FALSE(SafeRequestPath(std::string("a\0b", 3), false));
    EXPECT_FALSE(SafeRequestPath(std::string("\0", 1), true));
}

TEST(BrowseCatalogText, PercentEncodingAndShownText) {
    // The slash stays as the separator of components, while a percent sign in a name becomes %25
    // so that decoding gives the name back.
    EXPECT_EQ(PercentEncoded("a b/c%d.txt"), "a%20b/c%25d.txt");
    EXPECT_EQ(PercentEncoded("\x82\xa0?#&+"), "%82%A0%3F%23%26%2B");
    EXPECT_EQ(ShownText("ok"), "ok");
    EXPECT_EQ(ShownText("a\x82z"), "a\xEF\xBF\xBDz");  // a byte that is no UTF-8: U+FFFD
}

TEST(BrowseServing, ContentTypesAreNeverActive) {
    EXPECT_STREQ(MemberContentType("a/B.PNG"), "image/png");
    EXPECT_STREQ(MemberContentType("x.jpeg"), "image/jpeg");
    EXPECT_STREQ(MemberContentType("x.wav"), "audio/wav");
    // Types that a browser could render with script in them get the generic binary type. So does
    // "png", which has no dot and thus no extension.
    for (const char* name : {"x.html", "x.htm", "x.svg", "x.js", "x.xhtml", "x.xml", "x", "png"})
        EXPECT_STREQ(MemberContentType(name), "application/octet-stream") << name;
}

}  // namespace
}  // namespace duv
