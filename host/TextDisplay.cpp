/*
 * Conversion is all or nothing: DisplayText converts the whole string through iconv or hands the
 * original bytes to EscapedText, while HexBytes stands apart and shows raw values.
 */
#include "host/TextDisplay.h"

#include <cstdio>

#include "text/TerminalText.h"
#include "text/Utf8.h"

#if !defined(_WIN32)
#include <iconv.h>
#endif

namespace duv {

std::string EscapedText(const std::string& bytes) {
    CodePoints text;
    for (unsigned char b : bytes) text.push_back(b < 0x80 ? char32_t(b) : EscapeByte(b));
    return EscapeForTerminal(text);
}

std::string HexBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char hex[4];
        // Four chars just hold the space, two digits and the terminator.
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
    // An invalid or cut-off sequence, or a full output buffer, gives -1; the partial text is
    // dropped.
    if (result == size_t(-1) || inLeft != 0) return EscapedText(bytes);
    // Cuts the unused tail: 3 input bytes get a 16-byte buffer, and with 10 left over 6 remain.
    out.resize(out.size() - toLeft);
    return EscapeForTerminal(DecodeUtf8(out));
}
#endif

}  // namespace duv
