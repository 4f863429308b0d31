#pragma once
// Where a member lands when a host extracts it into a folder. Member names are
// archive bytes, so they are hostile: a name may only ever name a file inside
// the folder. The host reads them as gca extract and the Python module do:
// split and decoded as Shift-JIS by the name codec (a backslash that is the
// second byte of a character belongs to the character), placed by the one
// member-placement rule (PlaceMember, which applies MakeSafePath), and written
// under the file-system names NativeComponent gives.
#include <string>

#include "text/MemberPlacement.h"

namespace duv {

using MemberPath = MemberPlacement;

MemberPath ResolveMemberName(const std::string& name, bool windowsRules = kWindowsNameRules);

// The name for a terminal: components decoded and escaped, joined with '\'.
std::string ShowMemberName(const std::string& name);

}  // namespace duv
