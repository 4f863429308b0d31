/*
 * Turns text into UTF-8 that can be printed without control characters or bidirectional controls
 * acting on the terminal, by writing those as visible escapes.
 */
#include "text/TerminalText.h"

#include <cstdio>

#include "text/Utf8.h"

namespace duv {
namespace {

bool IsBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsC1Control(char32_t c) {
    return c >= 0x80 && c <= 0x9F;
}

void AppendFormatted(std::string& out, const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

std::string EscapeForTerminal(std::u32string_view text, bool doubleBackslash) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (IsEscapedByte(c)) {
            AppendFormatted(out, "\\x%02X", EscapedByteValue(c));
        } else if (c < 0x20 || c == 0x7F) {
            AppendFormatted(out, "\\x%02X", static_cast<unsigned>(c));
        } else if (IsC1Control(c) || IsBidiControl(c) || (c >= 0xD800 && c <= 0xDFFF)) {
            AppendFormatted(out, "\\u{%04X}", static_cast<unsigned>(c));
        } else if (c == '\\' && doubleBackslash) {
            out += "\\\\";
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace duv
