/*
 * Turns a member's split name into a path below the extraction folder, then makes the folders
 * leading to it. ResolveExtractTarget judges the name and size alone; CreateTargetFolders takes
 * its result together with the same folder, walks down part by part and stops at the first one it
 * cannot use.
 */
#include "tool/ExtractTarget.h"

#include <system_error>

#include "tool/NativePath.h"

namespace duv {
namespace fs = std::filesystem;

ExtractTarget ResolveExtractTarget(const fs::path& folder,
                                   const std::vector<CodePoints>& components, uint64_t size,
                                   bool windowsRules) {
    ExtractTarget target;
    SafePath safe = MakeSafePath(components, windowsRules);
    if (!safe.ok) {
        target.reason = safe.reason;
        return target;
    }
    target.ok = true;
    target.folderEntry = components.back().empty() && size == 0;
    target.path = folder / ComponentsToPath(safe.components);
    return target;
}

bool CreateTargetFolders(const fs::path& folder, const ExtractTarget& target, std::string* error) {
    const fs::path relative = target.path.lexically_relative(folder);
    std::vector<fs::path> parts(relative.begin(), relative.end());
    // For folder "out" and path "out/a/b.txt" the parts are "a" and "b.txt"; the last is the file
    // itself and must not become a folder. A folder entry keeps its last part.
    if (!target.folderEntry && !parts.empty()) parts.pop_back();
    std::error_code ec;
    fs::create_directories(folder, ec);  // the extraction folder itself, as the user named it
    if (ec) {
        *error = "cannot create the folder " + ShowPath(folder) + ": " + ec.message();
        return false;
    }
    fs::path current = folder;
    for (const fs::path& part : parts) {
        current /= part;
        // symlink_status describes the link itself; status would follow it and report the folder
        // behind it.
        fs::file_status status = fs::symlink_status(current, ec);
        // Tested before ec, since a missing part may set ec as well and is no failure here.
        if (status.type() == fs::file_type::not_found) {
            fs::create_directory(current, ec);
            if (ec) {
                *error = "cannot create the folder " + ShowPath(current) + ": " + ec.message();
                return false;
            }
            continue;
        }
        if (ec) {
            *error = "cannot reach " + ShowPath(current) + ": " + ec.message();
            return false;
        }
        if (fs::is_symlink(status)) {
            *error = "refused: " + ShowPath(current) + " is a symbolic link";
            return false;
        }
        if (!fs::is_directory(status)) {
            *error = "cannot create the folder " + ShowPath(current) + ": not a folder";
            return false;
        }
    }
    return true;
}

}  // namespace duv
