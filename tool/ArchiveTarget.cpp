/*
 * Classifies what stands under an archive's path and derives from that whether a command may go
 * on. Inspect prints the reason for each refusal itself, so its callers only turn Refused into
 * false, and MayWriteArchive adds the overwrite rule.
 */
#include "tool/ArchiveTarget.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "text/NativePath.h"
#include "tool/Diagnostics.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

enum class Target { Missing, Archive, Refused };

// refusal names what the command would not do ("not replaced", "not edited").
Target Inspect(const fs::path& archive, const std::string& refusal) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(archive, ec);
    const std::string shown = ShowPath(archive);
    // Must precede the test of ec, which can also be set for a path that does not exist; a free
    // name would then be refused as an error.
    if (status.type() == fs::file_type::not_found) return Target::Missing;
    if (ec) {
        PrintError(shown, ec.message());
        return Target::Refused;
    }
    if (fs::is_symlink(status)) {
        PrintError(shown, "is a symbolic link; " + refusal);
        return Target::Refused;
    }
    if (!fs::is_regular_file(status)) {
        PrintError(shown, "exists and is not a file; " + refusal);
        return Target::Refused;
    }
    char magic[4] = {};
    std::FILE* file = std::fopen(LibraryPath(archive).c_str(), "rb");
    // A file that cannot be opened or holds fewer than four bytes counts as no archive.
    const bool read = file && std::fread(magic, 1, 4, file) == 4;
    if (file) std::fclose(file);
    // strchr also finds the string's terminating zero, so without the last test "GCA" followed by
    // a zero byte would pass.
    const bool isArchive = read && std::memcmp(magic, "GCA", 3) == 0 &&
                           std::strchr("013X", magic[3]) != nullptr && magic[3] != 0;
    if (!isArchive) {
        PrintError(shown, "exists and is not a GCA archive; " + refusal);
        return Target::Refused;
    }
    return Target::Archive;
}

}  // namespace

bool MayWriteArchive(const fs::path& archive, bool overwrite, bool* replace) {
    *replace = false;
    switch (Inspect(archive, "not replaced")) {
        case Target::Missing:
            return true;
        case Target::Refused:
            return false;
        case Target::Archive:
            break;
    }
    // *replace is still false here; it becomes true only when an existing archive may be
    // overwritten.
    if (!overwrite) {
        PrintError(ShowPath(archive), "exists (use --overwrite to replace it)");
        return false;
    }
    *replace = true;
    return true;
}

bool MayEditArchive(const fs::path& archive) {
    return Inspect(archive, "not edited") != Target::Refused;
}

}  // namespace duv
