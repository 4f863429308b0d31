/*
 * Runs each stored name through MakeSafePath with the Windows rules and warns when it is refused,
 * lands on a path already taken, or comes out changed. The tests are made in that order and a name
 * gets at most one warning, so the count returned is a count of names.
 */
#include "tool/PortableNames.h"

#include <map>
#include <string>

#include "text/CaseFold.h"
#include "text/SafePath.h"
#include "text/TextEscape.h"
#include "tool/Diagnostics.h"

namespace duv {
namespace {

CodePoints Joined(const std::vector<CodePoints>& components) {
    CodePoints joined;
    for (const CodePoints& c : components) {
        if (!joined.empty()) joined.push_back('/');
        joined += c;
    }
    return joined;
}

}  // namespace

int WarnAboutWindowsNames(const std::vector<Input>& inputs, const NameCodec& codec) {
    int warned = 0;
    // Folded Windows path -> the shown name of the first member there.
    std::map<CodePoints, CodePoints> landed;
    for (const Input& input : inputs) {
        const std::vector<CodePoints> components = codec.Split(input.stored);
        const CodePoints name = Joined(components);
        const SafePath windows = MakeSafePath(components, true);
        if (!windows.ok) {
            ++warned;
            PrintError(ShowName(name), "not extracted on Windows: " + windows.reason);
            continue;
        }
        const CodePoints path = Joined(windows.components);
        // emplace keeps the earlier entry, so first->second names the member that took the path.
        // Given "a:b" and then "a_b", the first is reported as extracted as "a_b" and the second
        // as the same file.
        const auto [first, fresh] = landed.emplace(FoldCase(path), name);
        if (!fresh) {
            ++warned;
            PrintError(ShowName(name), "the same file as " + ShowName(first->second) +
                                           " on Windows (extracted there under another name)");
        } else if (path != name) {
            ++warned;
            PrintError(ShowName(name), "extracted on Windows as " + ShowName(path));
        }
    }
    return warned;
}

}  // namespace duv
