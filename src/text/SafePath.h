#pragma once
// The one rule for member names, used by every front end and the host
// (through PlaceMember): maps a member's name, split into its folder
// components and decoded, to a path below the extraction folder, or refuses
// it. Archive names are hostile: a
// name must never reach outside the folder it is extracted to, whatever it
// looks like on any system, nor name something other than what is listed.
//
// Refused everywhere: names that start with a separator (absolute) or with a
// drive prefix ("C:", "C:x" as the first component), names that hold a NUL
// (the system would cut the name there), a ".." component, an empty or "."
// component, and names with no component at all. Any other ':' is kept on
// POSIX systems, where it is an ordinary character ("Locale::gettext.3pm"). A last component that
// is empty (the name ends in a separator) marks a folder entry and is dropped. With the Windows
// rules the characters the file system reserves
// (< > : " | ? *, controls) become '_', as do trailing dots and spaces, and the
// device names (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without an
// extension) get a leading '_'. Undecodable bytes become '_' there too,
// since Windows names are UTF-16.
#include <string>
#include <vector>

#include "text/Utf8.h"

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
