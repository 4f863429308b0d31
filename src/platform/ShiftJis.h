#pragma once
// The Shift-JIS byte classes by which separator searches step over double-byte
// characters. They are fixed whatever the system's code page: a 0x5C (the
// backslash) that follows a lead byte is the second half of a character, not
// a separator.
#include <cstdint>

namespace duv {

// First byte of a double-byte character: 0x81-0x9F, 0xE0-0xFC.
constexpr bool IsShiftJisLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Second byte of a double-byte character: 0x40-0x7E, 0x80-0xFC.
constexpr bool IsShiftJisTrailByte(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Bytes taken by the character that starts at s (1 or 2). A lead byte that is
// not followed by a trail byte, the terminator included, stands alone, so the
// scan never steps over the end of a zero-terminated string.
inline uint32_t ShiftJisCharLength(const char* s) {
    const auto b = static_cast<uint8_t>(s[0]);
    return IsShiftJisLeadByte(b) && IsShiftJisTrailByte(static_cast<uint8_t>(s[1])) ? 2 : 1;
}

}  // namespace duv
