/*
 * Walks the path one Shift-JIS character at a time, so the pair 0x83 0x5C is copied whole, its
 * backslash byte untouched.
 */
#include "platform/HostPath.h"

#include "platform/ShiftJis.h"

namespace duv {

std::string ToHostPath(const char* path) {
    std::string result;
    for (const char* p = path; *p != 0;) {
        const uint32_t length = ShiftJisCharLength(p);
        if (length == 1 && *p == '\\') {
            result += '/';
        } else {
            result.append(p, length);
        }
        p += length;
    }
    return result;
}

}  // namespace duv
