#pragma once
// Where an extracted member goes below the extraction folder: the one rule of
// gca extract, the Python module and the host. The name's components, split
// and decoded (NameCodec), pass the member-name rule (MakeSafePath). A name
// that ends in a separator and holds no bytes is a folder entry: only its
// folders are made. One that ends in a separator but holds bytes is a file
// named by its last component ("dir\" of 10 bytes is the file "dir"), so that
// no member's bytes are dropped for the way its name ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/SafePath.h"
#include "text/Utf8.h"

namespace duv {

struct MemberPlacement {
    bool ok = false;
    std::string reason;                  // why the name is refused
    std::vector<CodePoints> components;  // the relative path, one element per folder level
    bool endsInSeparator = false;
    int number = 0;  // k of "NAME (k).EXT" when an earlier member took the file (MemberTargets)

    // Whether a member of this size is a folder entry.
    bool FolderEntry(uint64_t size) const { return endsInSeparator && size == 0; }
    // The folders to open or make before the file: all of them for a folder entry.
    size_t Folders(uint64_t size) const { return components.size() - (FolderEntry(size) ? 0 : 1); }
};

MemberPlacement PlaceMember(const std::vector<CodePoints>& components,
                            bool windowsRules = kWindowsNameRules);

}  // namespace duv
