/*
 * Compares names by an extension recomputed on each call, with the whole name breaking ties.
 */
#include "writer/SolidOrder.h"

namespace duv {

ByteString NameExtension(const ByteString& name) {
    ByteString rest = name;
    for (;;) {
        size_t cut = rest.find_last_of("./\\");
        if (cut == ByteString::npos || rest[cut] != '.') return {};
        ByteString ext = rest.substr(cut + 1);
        if (ext.empty() || ext.find_first_not_of("0123456789") != ByteString::npos) return ext;
        // Drops a numeric suffix and looks again: "libz.so.1.2.13" loses 13, 2 and 1, then yields
        // "so".
        rest.resize(cut);
    }
}

bool SolidOrderBefore(const ByteString& a, const ByteString& b) {
    int byExtension = NameExtension(a).compare(NameExtension(b));
    if (byExtension != 0) return byExtension < 0;
    return a < b;
}

}  // namespace duv
