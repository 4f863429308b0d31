#pragma once
// Path helpers of the stream library. Paths are byte strings in the ANSI code
// page with backslash separators; separator searches step over Shift-JIS
// double-byte characters, whose second byte may be 0x5C (the backslash).
#include <cstdint>

#include "stream/ByteString.h"

namespace duv {

bool IsLeadByte(uint8_t b);   // 0x81-0x9F, 0xE0-0xFC
bool IsTrailByte(uint8_t b);  // 0x40-0x7E, 0x80-0xFC

// Index of the last ch in the zero-terminated s that is not the second byte of
// a double-byte character, or -1.
int32_t LastIndexOfChar(const char* s, char ch);
ByteString JoinPath(ByteString directory, ByteString name);
ByteString NormalisePath(const ByteString& path);
bool PathExists(const ByteString& path);

// The process-wide base directory (empty unless a caller sets it).
void SetBaseDirectory(const ByteString& directory);

}  // namespace duv
