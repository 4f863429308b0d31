#pragma once
// Text inside the front ends is a sequence of Unicode code points (std::u32string).
// Bytes that are not valid in the encoding they were read in are kept as the
// lone surrogates U+DC00-U+DCFF (one per byte, the "surrogate escape"), so
// every byte string decodes and encodes back to itself. Invalid UTF-8 only
// ever escapes bytes of 0x80 and above; a Shift-JIS pair that does not decode
// escapes its second byte too, which may be ASCII (even 0x5C), so that it can
// never turn into a separator later.
#include <string>
#include <string_view>

namespace duv {

using CodePoints = std::u32string;

constexpr char32_t kEscapedByteBase = 0xDC00;

inline bool IsEscapedByte(char32_t c) {
    return c >= 0xDC00 && c <= 0xDCFF;
}
inline char32_t EscapeByte(unsigned char b) {
    return kEscapedByteBase + b;
}
inline unsigned char EscapedByteValue(char32_t c) {
    return static_cast<unsigned char>(c & 0xFF);
}

// Strict UTF-8 (no overlong forms, no surrogates, at most U+10FFFF); every
// byte of an invalid sequence becomes an escaped byte.
CodePoints DecodeUtf8(std::string_view bytes);

// UTF-8 of the code points; escaped bytes are written back as the bytes they
// stand for.
std::string EncodeUtf8(std::u32string_view text);

// Appends the UTF-8 form of one code point (escaped bytes included as UTF-8
// of the surrogate, which callers avoid by escaping them first).
void AppendUtf8(std::string& out, char32_t c);

}  // namespace duv
