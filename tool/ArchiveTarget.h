#pragma once
// What stands under an archive's name decides whether a command may replace
// it. Both rules look at the name itself (a link is never followed), and
// only a regular file that starts like a GCA archive may ever be replaced:
// a text file, a folder or a link under the archive's name is kept.
#include <filesystem>

namespace duv {

// gca create: a free name (the archive is then only put there while it stays
// free, *replace false) or a GCA archive with overwrite (*replace true).
// False after printing why not.
bool MayWriteArchive(const std::filesystem::path& archive, bool overwrite, bool* replace);

// gca add, delete, rename replace the archive they edit by definition, which
// must be a regular GCA archive. A missing archive passes, for the reader to
// report. False after printing why not.
bool MayEditArchive(const std::filesystem::path& archive);

}  // namespace duv
