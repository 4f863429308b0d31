/*
 * Splits a member's raw name as Cp932 bytes, either to place it below a folder or to show it.
 */
#include "host/ExtractPath.h"

#include "text/NameCodec.h"
#include "text/TerminalText.h"

namespace duv {

MemberPath ResolveMemberName(const std::string& name, bool windowsRules) {
    return PlaceMember(NameCodec(NameEncoding::Cp932).Split(name), windowsRules);
}

std::string ShowMemberName(const std::string& name) {
    std::string shown;
    const std::vector<CodePoints> parts = NameCodec(NameEncoding::Cp932).Split(name);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) shown += '\\';
        // Escaping each part before joining leaves the separators themselves unescaped.
        shown += EscapeForTerminal(parts[i]);
    }
    return shown;
}

}  // namespace duv
