/*
 * Turns code points and raw bytes into text for output. Undecodable bytes arrive as lone
 * surrogates; the JSON path replaces them, writes controls as numeric escapes and hands the
 * remaining characters to AppendUtf8, while names for a line of their own go through
 * EscapeForTerminal.
 */
#include "text/TextEscape.h"

#include <cstdio>

namespace duv {
namespace {

bool IsBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void AppendFormatted(std::string& out, const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

std::string ShowName(std::u32string_view name) {
    return name.empty() ? std::string("\"\"") : EscapeForTerminal(name);
}

std::string HexBytes(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

std::string EscapeForJson(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        // Tested before AppendUtf8 is reached, which would write U+DC80 as ED B2 80, a sequence
        // that is not valid UTF-8.
        if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);  // an undecodable byte (or a stray surrogate)
        } else if (IsControl(c) || IsBidiControl(c)) {
            AppendFormatted(out, "\\u%04x", static_cast<unsigned>(c));
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace duv
