#include "text/NameCodec.h"

#include <cstdint>
#include <cstdio>

#include "stream/PathHelpers.h"

#ifdef _WIN32
#include "platform/Win32.h"
#else
#include <iconv.h>
#endif

namespace duv {
namespace {

#ifdef _WIN32
constexpr unsigned int kCodePage932 = 932;
#endif

bool IsSeparator(uint8_t b) {
    return b == '\\' || b == '/';
}

// Bytes of the character that starts at i: two for a Shift-JIS lead byte
// followed by a trail byte, else one (a lead byte without its trail stands
// alone, as the path helpers treat it).
size_t Cp932CharLength(const ByteString& s, size_t i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (IsLeadByte(b) && i + 1 < s.size() && IsTrailByte(static_cast<uint8_t>(s[i + 1]))) return 2;
    return 1;
}

std::string Hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

#ifdef _WIN32

// One Shift-JIS character (one or two bytes) to its code point, or -1.
int32_t DecodeCp932Char(const char* bytes, size_t length) {
    wchar_t wide[2];
    int n = MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length),
                                wide, 2);
    return n == 1 ? static_cast<int32_t>(wide[0]) : -1;
}

bool EncodeCp932Char(char32_t c, ByteString& out) {
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;  // nothing outside the BMP
    wchar_t wide = static_cast<wchar_t>(c);
    char bytes[4];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(kCodePage932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes,
                                nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.append(bytes, static_cast<size_t>(n));
    return true;
}

#else

// glibc's converters, opened once per thread: a converter keeps state, and
// the front ends (the C API's archives, the mount, Python) decode on several.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (Ok()) iconv_close(cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool Ok() const { return cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; false when any of it does not convert.
    bool Convert(const char* in, size_t inLength, char* out, size_t* outLength) {
        if (!Ok()) return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* source = const_cast<char*>(in);
        size_t sourceLeft = inLength;
        size_t targetLeft = *outLength;
        char* target = out;
        if (iconv(cd, &source, &sourceLeft, &target, &targetLeft) == static_cast<size_t>(-1))
            return false;
        if (iconv(cd, nullptr, nullptr, &target, &targetLeft) == static_cast<size_t>(-1))
            return false;
        *outLength -= targetLeft;
        return sourceLeft == 0;
    }

  private:
    iconv_t cd;
};

int32_t DecodeCp932Char(const char* bytes, size_t length) {
    static thread_local Iconv decoder("UTF-32LE", "CP932");
    unsigned char out[8];
    size_t outLength = sizeof out;
    if (!decoder.Convert(bytes, length, reinterpret_cast<char*>(out), &outLength) || outLength != 4)
        return -1;
    return static_cast<int32_t>(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
}

bool EncodeCp932Char(char32_t c, ByteString& out) {
    static thread_local Iconv encoder("CP932", "UTF-32LE");
    unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c >> 16),
                           static_cast<unsigned char>(c >> 24)};
    char bytes[8];
    size_t length = sizeof bytes;
    if (!encoder.Convert(reinterpret_cast<const char*>(in), sizeof in, bytes, &length) ||
        length == 0)
        return false;
    out.append(bytes, length);
    return true;
}

#endif

}  // namespace

bool ParseNameEncoding(const std::string& text, NameEncoding* encoding) {
    if (text == "raw") {
        *encoding = NameEncoding::Raw;
    } else if (text == "cp932" || text == "sjis" || text == "shift-jis") {
        *encoding = NameEncoding::Cp932;
    } else if (text == "utf-8" || text == "utf8") {
        *encoding = NameEncoding::Utf8;
    } else {
        return false;
    }
    return true;
}

const char* NameEncodingName(NameEncoding encoding) {
    switch (encoding) {
        case NameEncoding::Raw:
            return "raw";
        case NameEncoding::Utf8:
            return "utf-8";
        case NameEncoding::Cp932:
            break;
    }
    return "cp932";
}

std::vector<CodePoints> NameCodec::Split(const ByteString& stored) const {
    std::vector<CodePoints> components;
    size_t start = 0;
    size_t i = 0;
    while (i < stored.size()) {
        if (IsSeparator(static_cast<uint8_t>(stored[i]))) {
            components.push_back(DecodeComponent(stored.substr(start, i - start)));
            start = ++i;
        } else {
            i += encoding == NameEncoding::Utf8 ? 1 : Cp932CharLength(stored, i);
        }
    }
    components.push_back(DecodeComponent(stored.substr(start)));
    return components;
}

CodePoints NameCodec::Decode(const ByteString& stored) const {
    std::vector<CodePoints> components = Split(stored);
    CodePoints shown = components.front();
    for (size_t k = 1; k < components.size(); ++k) {
        shown.push_back('/');
        shown += components[k];
    }
    return shown;
}

CodePoints NameCodec::DecodeComponent(const ByteString& bytes) const {
    if (encoding == NameEncoding::Utf8) return DecodeUtf8(bytes);
    CodePoints text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            text.push_back(b);
            ++i;
            continue;
        }
        size_t length = encoding == NameEncoding::Cp932 ? Cp932CharLength(bytes, i) : 1;
        int32_t c = encoding == NameEncoding::Cp932 ? DecodeCp932Char(&bytes[i], length) : -1;
        if (c < 0) {
            for (size_t k = 0; k < length; ++k)
                text.push_back(EscapeByte(static_cast<uint8_t>(bytes[i + k])));
        } else {
            text.push_back(static_cast<char32_t>(c));
        }
        i += length;
    }
    return text;
}

bool NameCodec::EncodeCharacter(char32_t c, ByteString& out) const {
    if (IsEscapedByte(c)) {
        out.push_back(static_cast<char>(EscapedByteValue(c)));
        return true;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return true;
    }
    if (encoding == NameEncoding::Cp932) return EncodeCp932Char(c, out);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    std::string utf8;
    AppendUtf8(utf8, c);
    out += utf8;
    return true;
}

bool NameCodec::PairsWithBackslash(char32_t previous) const {
    // A file name whose bytes are Shift-JIS but not valid UTF-8 reaches the
    // codec as escaped bytes; a lead byte among them followed by 0x5C is one
    // double-byte character, stored as it stands (Split reads it back with
    // the same rule, in the raw mode too). In the UTF-8 mode every backslash
    // separates.
    return encoding != NameEncoding::Utf8 && IsEscapedByte(previous) &&
           IsLeadByte(static_cast<uint8_t>(EscapedByteValue(previous)));
}

bool NameCodec::EncodeText(const CodePoints& text, ByteString* bytes, std::string* error) const {
    ByteString out;
    for (char32_t c : text) {
        if (!EncodeCharacter(c, out)) {
            // The text is a secret: which character it holds is never told.
            if (error) *error = "it has a character the name encoding lacks";
            for (char& b : out) b = 0;
            return false;
        }
    }
    *bytes = std::move(out);
    return true;
}

bool NameCodec::Encode(const std::vector<CodePoints>& components, ByteString* stored,
                       std::string* error) const {
    ByteString out;
    for (size_t k = 0; k < components.size(); ++k) {
        if (k) out.push_back('\\');
        const CodePoints& component = components[k];
        for (size_t i = 0; i < component.size(); ++i) {
            char32_t c = component[i];
            if (c == '\\' && i > 0 && PairsWithBackslash(component[i - 1])) {
                out.push_back('\\');  // second byte of a Shift-JIS character kept as bytes
                continue;
            }
            if (c == '\\' || c == '/') {
                if (error) *error = "a folder separator inside a name component";
                return false;
            }
            if (!EncodeCharacter(c, out)) {
                if (error) *error = "character " + Hex(c) + " has no form in the name encoding";
                return false;
            }
        }
    }
    *stored = std::move(out);
    return true;
}

}  // namespace duv
