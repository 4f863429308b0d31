#include "tool/TextEscape.h"

#include <cstdio>

namespace duv {
namespace {

bool IsBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The format must take exactly one unsigned value, and a result beyond 15 characters is cut.
void AppendFormatted(std::string& out, const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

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
        if (IsControl(c) || IsBidiControl(c) || (c >= 0xD800 && c <= 0xDFFF)) {
            AppendFormatted(out, "\\u%04x", static_cast<unsigned>(c));
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace duv
