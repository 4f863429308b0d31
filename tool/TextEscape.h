#pragma once
// Names come from archives and are hostile: a name may carry terminal control
// sequences or bidirectional overrides that would rewrite what the user sees.
// Everything printed goes through one of these two escapes.
#include <string>
#include <string_view>

#include "tool/Utf8.h"

namespace duv {

// UTF-8 for a terminal. C0 controls, DEL and escaped (undecodable) bytes are
// shown as \xNN, C1 controls and the bidirectional embeddings, overrides and
// isolates (U+202A-U+202E, U+2066-U+2069) as \u{NNNN}; a backslash is
// doubled so that the shown text stays unambiguous.
std::string EscapeForTerminal(std::u32string_view text);

// The body of a JSON string (without quotes), UTF-8. Controls, DEL, C1 and the
// bidirectional controls are written as \uNNNN; an escaped byte 0xNN as the
// lone surrogate \udcNN, which keeps the original bytes recoverable (the
// "surrogateescape" convention of Python).
std::string EscapeForJson(std::u32string_view text);

}  // namespace duv
