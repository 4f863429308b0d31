/*
 * Checks how text held as code points is escaped for a terminal and for a JSON string, and how
 * UTF-8 is decoded into it without losing a byte. Bytes that do not decode travel as escaped code
 * points, which the terminal shows in hex and JSON replaces.
 */
#include <gtest/gtest.h>

#include "text/TextEscape.h"

namespace duv {
namespace {

TEST(TextEscapeTest, TerminalNeverSeesControlsOrDirectionOverrides) {
    struct Case {
        CodePoints text;
        std::string shown;
    };
    // The c1 literal is split because a hex escape takes every hex digit after it and would
    // swallow the 2. A real backslash is doubled so that it cannot pass for the start of an
    // escape.
    const Case cases[] = {
        {U"plain.txt", "plain.txt"},
        {U"\x1b[31mred", "\\x1B[31mred"},
        {U"bell\a\r\n", "bell\\x07\\x0D\\x0A"},
        {U"del\x7f", "del\\x7F"},
        {U"c1\x9b"
         U"2J",
         "c1\\u{009B}2J"},
        {U"evil\u202Etxt.exe", "evil\\u{202E}txt.exe"},
        {U"\u2066iso\u2069", "\\u{2066}iso\\u{2069}"},
        {CodePoints{'a', EscapeByte(0x82)}, "a\\x82"},
        {U"back\\slash", "back\\\\slash"},
        {U"\u8868\u793a", "\xE8\xA1\xA8\xE7\xA4\xBA"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.shown;
}

TEST(TextEscapeTest, JsonStringsAreValidUnicode) {
    struct Case {
        CodePoints text;
        std::string json;
    };
    const Case cases[] = {
        {U"a\"b\\c", "a\\\"b\\\\c"},
        {U"\x1b\t\n", "\\u001b\\t\\n"},
        {U"\x7f\x85", "\\u007f\\u0085"},
        {U"\u202e", "\\u202e"},
        // Undecodable bytes: the replacement character (the bytes go beside
        // the text in hex), never a lone surrogate.
        {CodePoints{EscapeByte(0x95), EscapeByte(0xFF)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {U"\u8868", "\xE8\xA1\xA8"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeForJson(c.text), c.json) << c.json;
}

TEST(TextEscapeTest, Utf8DecodingEscapesEveryInvalidByte) {
    struct Case {
        std::string bytes;
        CodePoints text;
    };
    const Case cases[] = {
        {"\xC3\xA9", U"\u00e9"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC0\xAF", {EscapeByte(0xC0), EscapeByte(0xAF)}},                        // overlong '/'
        {"\xED\xA0\x80", {EscapeByte(0xED), EscapeByte(0xA0), EscapeByte(0x80)}},  // surrogate
        {"\xE8\xA1", {EscapeByte(0xE8), EscapeByte(0xA1)}},                        // cut short
        {"a\xFF", {'a', EscapeByte(0xFF)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeUtf8(c.bytes), c.text);
        // Encoding turns an escaped byte back into the byte it came from, so C0 AF returns as
        // those two bytes and not as '/'.
        EXPECT_EQ(EncodeUtf8(DecodeUtf8(c.bytes)), c.bytes);
    }
}

}  // namespace
}  // namespace duv
