#pragma once
// Where a member lands when a host extracts it into a folder. Member names are
// archive bytes, so they are hostile: a name may only ever name a file inside
// the folder. Backslashes (and slashes) separate subfolders; a backslash that
// is the second byte of a Shift-JIS character belongs to the character.
#include <string>
#include <vector>

namespace duv {

// The components of a member name, or an empty list when the name must not be
// extracted: empty, absolute ("\x", "/x"), with a drive letter or any other
// colon ("C:x", "C:\x"), with an empty, "." or ".." component.
std::vector<std::string> SplitMemberName(const std::string& name);

}  // namespace duv
