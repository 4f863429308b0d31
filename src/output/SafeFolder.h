#pragma once
// A folder that output goes into, held open so that what is below it is
// reached from the folder itself and never through a link.
//
// The folder the user names is opened as named (links in that path are the
// user's own). Every folder below it is opened one component at a time from
// its parent's descriptor with O_NOFOLLOW and O_DIRECTORY, so a component
// that is, or is swapped for, a symbolic link is refused instead of followed,
// and files are created and renamed relative to the descriptor (openat,
// renameat, linkat). On Windows a component that is a reparse point (a
// symbolic link or junction) is refused, and each folder on the way is held
// open without delete sharing, so it cannot be renamed or replaced while
// output goes into it.
#include <filesystem>
#include <memory>
#include <vector>

#include "output/OutputError.h"

namespace duv {

using NativeName = std::filesystem::path::string_type;

enum class EntryKind { Missing, File, Folder, Link, Other };

class SafeFolder {
  public:
    SafeFolder() = default;

    // Opens the folder at path; with create, makes it and its parents first.
    static bool Open(const std::filesystem::path& path, bool create, SafeFolder* folder,
                     OutputError* error);

    // Opens (with create: makes when missing) the folder called name, one
    // component, inside this one. A link or reparse point there is refused
    // with ELOOP, a file with ENOTDIR.
    bool Child(const NativeName& name, bool create, SafeFolder* child, OutputError* error) const;

    // Walks down through names, one Child at a time (with create: making the
    // folders that are missing); *last ends as the last of them. On failure
    // *where is the path of the component that was refused.
    bool Descend(const std::vector<NativeName>& names, bool create, SafeFolder* last,
                 std::filesystem::path* where, OutputError* error) const;

    // What stands under name in this folder, the link itself for a link.
    // Missing also when the name is free; errors (a name too long, no access)
    // are reported as such.
    bool Kind(const NativeName& name, EntryKind* kind, OutputError* error) const;

    bool IsOpen() const { return state != nullptr; }
    // The folder's path, for messages and for the calls Windows makes by path.
    const std::filesystem::path& Path() const;
#ifndef _WIN32
    int Descriptor() const;
#endif

  private:
    struct State;
    std::shared_ptr<const State> state;
};

}  // namespace duv
