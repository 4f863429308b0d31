#pragma once
// The folder a host extracts members into. Files appear whole or not at all
// (an AtomicFile: written under a random temporary name beside their final
// one, then renamed), and never outside the folder: the path below it comes
// from ResolveMemberName, and every folder below it is opened from its parent
// without following a link or reparse point, so a link planted in the folder,
// before or during the extraction, is refused instead of followed. An
// existing file is replaced only when the folder was opened with overwrite.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/ExtractPath.h"
#include "output/SafeFolder.h"

namespace duv {

class OutputFolder {
  public:
    enum class Outcome { Written, Kept, Failed };

    // root: the folder's path in the system's code page.
    OutputFolder(std::string root, bool overwrite);

    // Opens the folder, making it first when missing; false on failure.
    bool Create(std::string* error);
    // Writes bytes to the member's file, making subfolders as needed (only
    // subfolders for a folder entry: a name that ends in a separator, with
    // no bytes). On failure *error says why and
    // *fatal tells whether no later file can be written either (a full
    // disk, a read-only file system).
    Outcome WriteMember(const MemberPath& path, const uint8_t* bytes, size_t count,
                        std::string* error, bool* fatal);
    // The member file's path for a terminal.
    std::string Show(const MemberPath& path) const;

  private:
    bool OpenFolders(const MemberPath& path, size_t count, SafeFolder* at, OutputError* error,
                     std::string* where) const;

    std::string root;
    bool overwrite;
    SafeFolder folder;
};

}  // namespace duv
