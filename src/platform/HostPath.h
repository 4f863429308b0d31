#pragma once
// Conversion of a Win32 path into the host system's form: every backslash that
// is a separator becomes '/'. A 0x5C that is the second byte of a Shift-JIS
// double-byte character is part of that character and stays as it is.
#include <string>

namespace duv {

std::string ToHostPath(const char* path);

}  // namespace duv
