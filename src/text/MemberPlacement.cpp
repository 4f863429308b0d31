/*
 * Turns a name's components into a relative path, or passes on the reason for refusing them.
 */
#include "text/MemberPlacement.h"

namespace duv {

MemberPlacement PlaceMember(const std::vector<CodePoints>& components, bool windowsRules) {
    MemberPlacement placement;
    SafePath safe = MakeSafePath(components, windowsRules);
    if (!safe.ok) {
        placement.reason = std::move(safe.reason);
        return placement;
    }
    placement.ok = true;
    placement.components = std::move(safe.components);
    // Read from the components as given, not from the safe path.
    placement.endsInSeparator = !components.empty() && components.back().empty();
    return placement;
}

}  // namespace duv
