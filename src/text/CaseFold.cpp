#include "text/CaseFold.h"

namespace duv {

char32_t FoldCase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1 capitals
    // Latin Extended-A: capital and small letters alternate, capitals first
    // (the stretch around the dotless i and the 0x178-0x17E run are offset).
    if (c >= 0x100 && c <= 0x12F) return c | 1;
    if (c >= 0x132 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return c & 1 ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return c & 1 ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;                // Cyrillic
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
    return c;
}

CodePoints FoldCase(const CodePoints& text) {
    CodePoints folded;
    folded.reserve(text.size());
    for (char32_t c : text) folded.push_back(FoldCase(c));
    return folded;
}

}  // namespace duv
