#pragma once
// Names come from archives and are hostile: a name may carry terminal control
// sequences or bidirectional overrides that would rewrite what the user sees.
// The tool and the host print every name through this one escape.
#include <string>
#include <string_view>

namespace duv {

// UTF-8 for a terminal. C0 controls, DEL and escaped (undecodable) bytes are
// shown as \xNN, C1 controls and the bidirectional embeddings, overrides and
// isolates (U+202A-U+202E, U+2066-U+2069) as \u{NNNN}; a backslash is
// doubled so that the shown text stays unambiguous (unless the caller knows
// its text holds backslashes only as separators, as Windows paths do).
std::string EscapeForTerminal(std::u32string_view text, bool doubleBackslash = true);

}  // namespace duv
