#pragma once
// An 8-bit string with its own length. Paths, passphrases and member names are
// byte strings: they may hold any byte values, zero bytes included, and paths
// use the backslash as separator in the system's ANSI code page.
#include <string>

namespace duv {
using ByteString = std::string;
}  // namespace duv
