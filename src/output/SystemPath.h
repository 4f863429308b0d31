#pragma once
// A path handed over as 8-bit text in the system's code page (what the
// reader and the writer take) as a file-system path.
#include <filesystem>
#include <string>

namespace duv {

std::filesystem::path PathFromSystemBytes(const std::string& bytes);

#ifndef _WIN32
// open(2) for a path of any length: a path longer than PATH_MAX (a tree 90
// folders deep) is refused by the system with ENAMETOOLONG, so it is then
// opened one component at a time, each relative to the folder before it
// (openat), following links as open() would. -1 and errno on failure; a
// component longer than NAME_MAX still gives ENAMETOOLONG.
int OpenAnyLength(const char* path, int flags);
#endif

}  // namespace duv
