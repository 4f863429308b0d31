#pragma once
// Conversions between the front ends' text (code points, UTF-8 on the command
// line) and the file system's own names: bytes on POSIX systems, UTF-16 on
// Windows. On POSIX an escaped byte is written as the byte itself, so a name
// that does not decode still extracts to the bytes it was stored with.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "stream/ByteString.h"
#include "text/Utf8.h"

namespace duv {

// A relative path made of the given components.
std::filesystem::path ComponentsToPath(const std::vector<CodePoints>& components);

// One component as the file system names it.
std::filesystem::path::string_type NativeComponent(const CodePoints& component);

// A path given on the command line (UTF-8; see CommandLineArguments).
std::filesystem::path PathFromArgument(const std::string& utf8);

// The code points of a file name as the file system reports it.
CodePoints FileNameText(const std::filesystem::path& name);

// A path for messages, escaped for the terminal. On Windows its backslashes
// are the separators and are shown as they are (a Windows name cannot hold
// one, so they are unambiguous there).
std::string ShowPath(const std::filesystem::path& path);

// A message from the library or the writer, which name files by their 8-bit
// paths (the system's code page on Windows), escaped for the terminal like
// ShowPath.
std::string ShowLibraryText(const ByteString& text);

// The path to hand to file system calls. On Windows a path of MAX_PATH (260)
// characters or more is made absolute and given the "\\?\" prefix, without
// which the system refuses it (or, under some emulators, reads another
// folder); ShowPath leaves the prefix out again. Elsewhere the path itself.
std::filesystem::path FileSystemPath(const std::filesystem::path& path);

// One entry of a folder listing. A link is reported as what it leads to,
// with link set (folders behind links are not walked into).
struct FolderEntry {
    std::filesystem::path path;  // the folder's path joined with the entry's name
    bool folder = false;
    bool regular = false;
    bool link = false;
    bool dangling = false;  // a link to nothing
    std::string problem;    // why the entry could not be looked at (empty: it could)
};

// The entries of a folder, "." and ".." left out. Paths of any length work:
// beyond MAX_PATH on Windows (the library's iterators cannot open them
// there), beyond PATH_MAX elsewhere (the folder is reached one component at
// a time and its entries are looked at relative to it).
bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>* entries,
                std::string* error);

// What makes a file itself, whatever path reaches it: device and inode, or
// the volume and file index on Windows. Links are followed.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t node = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && node == other.node;
    }
};
bool IdentifyFile(const std::filesystem::path& path, FileIdentity* identity);
// An open file's identity and size.
bool IdentifyFile(std::FILE* file, FileIdentity* identity, uint64_t* size);

// Opens a file for reading in binary mode by its native name, of any length
// (null and errno set on failure).
std::FILE* OpenFileForReading(const std::filesystem::path& path);

// The path in the 8-bit form the reader and the writer open (the system's
// code page). On Windows a path with characters outside that code page is
// given in its short form when the volume has one.
ByteString LibraryPath(const std::filesystem::path& path);

// The program's arguments as UTF-8 (on Windows taken from the wide command
// line, so names outside the console's code page survive).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace duv
