#pragma once
// Which file each member of an archive is written to when two of its members
// land on one (the same stored name twice, names the member-name rule makes
// equal, or names that differ only in case where the file system folds it):
// the first in table order keeps the name, and each later one takes the first
// "NAME (k).EXT", k = 2, 3, ..., that no member of the archive is placed at
// and no earlier numbered member took. A member literally named
// "same (2).txt" therefore keeps its name, and the second "same.txt" becomes
// "same (3).txt".
//
// The numbers are decided from every name in the archive, whatever a run
// selects, so gca extract (with or without patterns), the mount, the Python
// module, the host and the C API put a member at the same path, and an
// extraction run again picks the same names. Only files take part: folder
// entries and refused names claim nothing.
//
// Building the table holds 16 bytes per member; afterwards it keeps one entry
// per numbered member only.
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "text/MemberPlacement.h"

namespace duv {

class MemberTargets {
  public:
    // member i's placement (PlaceMember of its split name) and its size (asked
    // for only where the name ends in a separator)
    using PlaceFn = std::function<MemberPlacement(int32_t index)>;
    using SizeFn = std::function<uint64_t(int32_t index)>;

    MemberTargets() = default;  // no member numbered
    MemberTargets(int32_t count, const PlaceFn& place, const SizeFn& size,
                  bool windowsRules = kWindowsNameRules);

    // k of the member's "NAME (k).EXT", or 0 when it keeps its name.
    int Number(int32_t index) const;
    // The member's placement as it is written: its file numbered when it has
    // to be (placement->number tells).
    void Apply(int32_t index, MemberPlacement* placement) const;
    size_t NumberedCount() const { return numbers.size(); }

  private:
    std::unordered_map<int32_t, int> numbers;
};

// "a.txt" to "a (2).txt", "README" to "README (2)", ".profile" to ".profile (2)".
CodePoints NumberedName(const CodePoints& name, int n);

}  // namespace duv
