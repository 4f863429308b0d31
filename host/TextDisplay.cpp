#include "host/TextDisplay.h"

#include <cstdio>

#include "platform/ShiftJis.h"

#if !defined(_WIN32)
#include <iconv.h>
#endif

namespace duv {

// A double-byte character is escaped whole: its second byte may be 0x5C,
// which must not show as a backslash.
std::string EscapedText(const std::string& bytes) {
    std::string out;
    for (const char* p = bytes.c_str(); p < bytes.c_str() + bytes.size();) {
        const uint32_t n = ShiftJisCharLength(p);
        const auto c = static_cast<unsigned char>(*p);
        if (n == 1 && c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++p;
            continue;
        }
        for (uint32_t i = 0; i < n; ++i, ++p) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(*p));
            out += hex;
        }
    }
    return out;
}

std::string HexBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, out.empty() ? "%02X" : " %02X", c);
        out += hex;
    }
    return out;
}

#if defined(_WIN32)
std::string DisplayText(const std::string& bytes, const char*) {
    return EscapedText(bytes);
}
#else
std::string DisplayText(const std::string& bytes, const char* codePage) {
    iconv_t converter = iconv_open("UTF-8", codePage);
    if (converter == iconv_t(-1)) return EscapedText(bytes);
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t toLeft = out.size();
    const size_t result = iconv(converter, &in, &inLeft, &to, &toLeft);
    iconv_close(converter);
    if (result == size_t(-1) || inLeft != 0) return EscapedText(bytes);
    out.resize(out.size() - toLeft);
    for (unsigned char c : out) {
        if (c < 0x20 || c == 0x7F) return EscapedText(bytes);  // no control bytes to a terminal
    }
    return out;
}
#endif

}  // namespace duv
