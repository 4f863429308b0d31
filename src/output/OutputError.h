#pragma once
// Why writing a file failed: an errno-style code (also on Windows, where the
// system's codes are mapped to the nearest one) and the text shown for it.
#include <string>

namespace duv {

struct OutputError {
    int code = 0;
    std::string text;
};

// Sets *error (when given) to code with its standard text; returns false, so
// that a failing function can end with "return Failed(error, code);".
bool Failed(OutputError* error, int code);
bool Failed(OutputError* error, int code, std::string text);

// Errors after which no further file can be written either: a full disk, a
// used-up quota, a read-only file system, a failing device. A run stops at the
// first one instead of reporting the same cause for every later file.
bool IsFatalWriteError(int code);

}  // namespace duv
