#pragma once
// Maps a member's name to a path below the extraction folder, or refuses it.
// Archive names are hostile: a name must never reach outside the folder it is
// extracted to, whatever it looks like on any system.
//
// Refused: names that start with a separator (absolute), a drive letter
// ("C:" or "C:x") or that hold a ".." component; names with no component
// left once "." and empty components are dropped. With the Windows rules the
// characters the file system reserves (< > : " | ? *, controls) become '_', as
// do trailing dots and spaces, and the device names (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, with or without an extension) get a leading '_'.
// Undecodable bytes become '_' there too, since Windows names are UTF-16.
#include <string>
#include <vector>

#include "tool/Utf8.h"

namespace duv {

#ifdef _WIN32
constexpr bool kWindowsNameRules = true;
#else
constexpr bool kWindowsNameRules = false;
#endif

struct SafePath {
    bool ok = false;
    std::string reason;                  // why the name was refused
    std::vector<CodePoints> components;  // the relative path, one element per folder level
};

SafePath MakeSafePath(const std::vector<CodePoints>& components,
                      bool windowsRules = kWindowsNameRules);

}  // namespace duv
