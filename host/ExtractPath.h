#pragma once
// Where a member lands when a host extracts it into a folder. Member names are
// archive bytes, so they are hostile: a name may only ever name a file inside
// the folder. Backslashes (and slashes) separate subfolders; a backslash that
// is the second byte of a Shift-JIS character belongs to the character. The
// components are judged by the same rule the command-line tool applies
// (MakeSafePath), on their decoded text.
#include <string>
#include <vector>

#include "text/SafePath.h"
#include "text/Utf8.h"

namespace duv {

// The components of a member name as bytes, split at every separator that is
// not the second byte of a double-byte character; empty ones are kept.
std::vector<std::string> SplitMemberName(const std::string& name);

// Shift-JIS (code page 932) text as code points; a character that does not
// decode becomes escaped bytes, its ASCII second byte included.
CodePoints DecodeMemberText(const std::string& bytes);

struct MemberPath {
    bool ok = false;
    std::string reason;                  // why the name is refused
    bool folder = false;                 // the name ends in a separator: a folder entry
    std::vector<std::string> stored;     // the components' bytes (the file names on POSIX)
    std::vector<CodePoints> components;  // the components as written (the names on Windows)
};

MemberPath ResolveMemberName(const std::string& name, bool windowsRules = kWindowsNameRules);

// The name for a terminal: components decoded and escaped, joined with '\'.
std::string ShowMemberName(const std::string& name);

}  // namespace duv
