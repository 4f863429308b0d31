/*
 * Converts between UTF-8 bytes and code points without losing a byte. Decoding picks a length from
 * the lead byte, checks the whole sequence and falls back to escaping a single byte; encoding
 * writes escaped bytes back raw and sends the other code points through AppendUtf8.
 */
#include "text/Utf8.h"

#include <cstdint>

namespace duv {
namespace {

// Length of the sequence led by b, 0 for a byte that cannot start one.
size_t SequenceLength(unsigned char b) {
    if (b < 0x80) return 1;
    // C0 and C1 are left out because they could only lead overlong forms of ASCII; F5 and above
    // would pass U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The code point of the length-byte sequence at s, or -1 when a continuation
// byte is missing or the value is overlong, a surrogate or beyond U+10FFFF.
int32_t DecodeSequence(std::string_view s, size_t length) {
    if (s.size() < length) return -1;
    static constexpr uint32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t c = static_cast<unsigned char>(s[0]) & kLeadMask[length];
    for (size_t i = 1; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return -1;
        c = (c << 6) | (b & 0x3F);
    }
    // E0 80 AF yields 0x2F, below the three-byte minimum 0x800, and fails. Surrogates must fail
    // too: if ED B2 80 decoded to U+DC80, EncodeUtf8 would take it for an escaped byte and write
    // only 80.
    if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    return static_cast<int32_t>(c);
}

}  // namespace

CodePoints DecodeUtf8(std::string_view bytes) {
    CodePoints out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        size_t length = SequenceLength(b);
        int32_t c = length ? DecodeSequence(bytes.substr(i), length) : -1;
        if (c < 0) {
            // Only the lead byte is consumed, so the next one gets a fresh start: E2 82 41 gives
            // U+DCE2, U+DC82 and a plain A.
            out.push_back(EscapeByte(b));
            ++i;
        } else {
            out.push_back(static_cast<char32_t>(c));
            i += length;
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC is split into 2, 02 and 2C, giving E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (IsEscapedByte(c)) {
            out.push_back(static_cast<char>(EscapedByteValue(c)));
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace duv
