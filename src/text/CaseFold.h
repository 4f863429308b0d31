#pragma once
// Case folding as Windows file systems see names: "A.txt" and "a.txt" are one
// file there. The table covers the scripts member names use in practice
// (Latin, Greek, Cyrillic, the full-width Latin letters of Shift-JIS); other
// characters fold to themselves. Kana and kanji have no case.
#include "text/Utf8.h"

namespace duv {

char32_t FoldCase(char32_t c);
CodePoints FoldCase(const CodePoints& text);

}  // namespace duv
