#pragma once
// Where an extracted member goes, for front ends that write members to disk
// (the Python module): the name rule of gca extract (MakeSafePath) and the
// folders on the way.
//
// The stored name must pass MakeSafePath (no absolute name, drive letter or
// '..'). The folders between the extraction folder and the member are created
// as needed, and every one that already exists must be a real folder: a
// symbolic link there (left by the user, or made by an earlier member of a
// hostile archive on a system where members can become links) could lead the
// write outside the extraction folder, so the member is refused instead.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tool/SafePath.h"
#include "tool/Utf8.h"

namespace duv {

struct ExtractTarget {
    bool ok = false;
    std::string reason;        // why the member is refused
    bool folderEntry = false;  // a name that ends in a separator and holds nothing: make the folder
    std::filesystem::path path;
};

// The target of a member with the given split name and size below folder;
// checks the name only.
ExtractTarget ResolveExtractTarget(const std::filesystem::path& folder,
                                   const std::vector<CodePoints>& components, uint64_t size,
                                   bool windowsRules = kWindowsNameRules);

// Creates the folders the target needs (for a folder entry, the target
// itself), refusing any existing part below folder that is not a real folder.
bool CreateTargetFolders(const std::filesystem::path& folder, const ExtractTarget& target,
                         std::string* error);

}  // namespace duv
