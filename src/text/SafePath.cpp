#include "text/SafePath.h"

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
    for (size_t i = component.size(); i > 0 && (component[i - 1] == '.' || component[i - 1] == ' ');
         --i)
        component[i - 1] = '_';
    if (IsWindowsDeviceName(component)) component.insert(component.begin(), '_');
}

SafePath Refuse(std::string reason) {
    SafePath result;
    result.reason = std::move(reason);
    return result;
}

// Why one component is refused, or null.
const char* ComponentProblem(const CodePoints& component, bool first) {
    if (component.find(U'\0') != CodePoints::npos) return "name with a NUL byte";
    // "C:x" names a file relative to drive C's current folder on Windows, so
    // a drive prefix is refused on every system: an archive made on one is
    // extracted on the other. Any other ':' is an ordinary character on POSIX
    // and a reserved one on Windows (ApplyWindowsRules replaces it, so no
    // name reaches an NTFS stream such as "a:b").
    if (first && component.size() >= 2 && IsAsciiLetter(component[0]) && component[1] == ':')
        return "name with a drive letter";
    if (component == U"..") return "name with a '..' component";
    if (component.empty() || component == U".") return "name with an empty or '.' component";
    return nullptr;
}

}  // namespace

SafePath MakeSafePath(const std::vector<CodePoints>& components, bool windowsRules) {
    size_t count = components.size();
    if (count > 1 && components.front().empty()) return Refuse("absolute name");
    if (count > 1 && components.back().empty()) --count;  // a folder entry
    if (count == 0 || (count == 1 && components.front().empty())) return Refuse("empty name");

    SafePath result;
    for (size_t i = 0; i < count; ++i) {
        if (const char* problem = ComponentProblem(components[i], i == 0)) return Refuse(problem);
        result.components.push_back(components[i]);
        if (windowsRules) ApplyWindowsRules(result.components.back());
    }
    result.ok = true;
    return result;
}

}  // namespace duv
