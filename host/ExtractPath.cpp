#include "host/ExtractPath.h"

#include "platform/ShiftJis.h"

namespace duv {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool AcceptableComponent(const std::string& part) {
    return !part.empty() && part != "." && part != "..";
}

}  // namespace

std::vector<std::string> SplitMemberName(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    const char* s = name.c_str();
    const char* end = s + name.size();
    while (s < end) {
        if (*s == '\0' || *s == ':') return {};  // truncated name, drive letter or stream
        if (IsSeparator(*s)) {
            if (!AcceptableComponent(part)) return {};  // also a leading separator
            parts.push_back(part);
            part.clear();
            ++s;
            continue;
        }
        const uint32_t n = ShiftJisCharLength(s);
        part.append(s, n);
        s += n;
    }
    if (!AcceptableComponent(part)) return {};
    parts.push_back(part);
    return parts;
}

}  // namespace duv
