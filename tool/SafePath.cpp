/*
 * Checks a name already split into components and builds the relative path from those that remain.
 * MakeSafePath refuses on the name as a whole first, then walks the components, and under the
 * Windows rules rewrites each one it keeps. A refusal returns a fresh result, so ok is false and
 * no components collected so far leak out.
 */
#include "tool/SafePath.h"

#include <algorithm>
#include <cctype>

namespace duv {
namespace {

bool IsAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsReservedWindowsChar(char32_t c) {
    return c < 0x20 || c == '\\' || c == '/' || c == '<' || c == '>' || c == ':' || c == '"' ||
           c == '|' || c == '?' || c == '*' || IsEscapedByte(c);
}

char32_t AsciiUpper(char32_t c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices on Windows, also
// when an extension follows ("nul.txt") and whatever their case.
bool IsWindowsDeviceName(const CodePoints& component) {
    // Only the part before the first '.' counts, less its trailing spaces: "nul .txt" gives "nul "
    // and then "nul", a device name. "COM0" and "COM10" are not.
    CodePoints base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::u32string upper;
    for (char32_t c : base) upper.push_back(AsciiUpper(c));
    if (upper == U"CON" || upper == U"PRN" || upper == U"AUX" || upper == U"NUL") return true;
    if (upper.size() == 4 && (upper.compare(0, 3, U"COM") == 0 || upper.compare(0, 3, U"LPT") == 0))
        return upper[3] >= '1' && upper[3] <= '9';
    return false;
}

void ApplyWindowsRules(CodePoints& component) {
    for (char32_t& c : component)
        if (IsReservedWindowsChar(c)) c = '_';
    // Works back from the end until another character is met, so ".. " becomes "___".
    for (size_t i = component.size(); i > 0 && (component[i - 1] == '.' || component[i - 1] == ' ');
         --i)
        component[i - 1] = '_';
    // Tested last, on the name as it will be used: "con." has become "con_" by now and needs no
    // prefix, while "con.txt" becomes "_con.txt".
    if (IsWindowsDeviceName(component)) component.insert(component.begin(), '_');
}

SafePath Refuse(std::string reason) {
    SafePath result;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

SafePath MakeSafePath(const std::vector<CodePoints>& components, bool windowsRules) {
    // The list must hold at least one component, since front() is read below. A single empty
    // component passes here and ends as "empty name".
    if (components.size() > 1 && components.front().empty()) return Refuse("absolute name");
    const CodePoints& first = components.front();
    if (first.size() >= 2 && IsAsciiLetter(first[0]) && first[1] == ':')
        return Refuse("name with a drive letter");

    SafePath result;
    for (const CodePoints& component : components) {
        // Compared before any rewriting, while the dots are still there.
        if (component == U"..") return Refuse("name with a '..' component");
        if (component.empty() || component == U".") continue;
        result.components.push_back(component);
        if (windowsRules) ApplyWindowsRules(result.components.back());
    }
    if (result.components.empty()) return Refuse("empty name");
    result.ok = true;
    return result;
}

}  // namespace duv
