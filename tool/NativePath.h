#pragma once
// Conversions between the tool's text (code points, UTF-8 on the command
// line) and the file system's own names: bytes on POSIX systems, UTF-16 on
// Windows. On POSIX an escaped byte is written as the byte itself, so a name
// that does not decode still extracts to the bytes it was stored with.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "stream/ByteString.h"
#include "tool/Utf8.h"

namespace duv {

// A relative path made of the given components.
std::filesystem::path ComponentsToPath(const std::vector<CodePoints>& components);

// A path given on the command line (UTF-8; see CommandLineArguments).
std::filesystem::path PathFromArgument(const std::string& utf8);

// The code points of a file name as the file system reports it.
CodePoints FileNameText(const std::filesystem::path& name);

// A path for messages, escaped for the terminal. On Windows its backslashes
// are the separators and are shown as they are (a Windows name cannot hold
// one, so they are unambiguous there).
std::string ShowPath(const std::filesystem::path& path);

// Opens a file for reading in binary mode by its native name (null and errno
// set on failure).
std::FILE* OpenFileForReading(const std::filesystem::path& path);

// The path in the 8-bit form the reader and the writer open (the system's
// code page). On Windows a path with characters outside that code page is
// given in its short form when the volume has one.
ByteString LibraryPath(const std::filesystem::path& path);

// The program's arguments as UTF-8 (on Windows taken from the wide command
// line, so names outside the console's code page survive).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace duv
