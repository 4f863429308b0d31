#pragma once
// Names come from archives and are hostile: a name may carry terminal control
// sequences or bidirectional overrides that would rewrite what the user sees.
// Everything printed goes through one of two escapes: EscapeForTerminal (of
// the output layer, shared with the host) or EscapeForJson.
#include <string>
#include <string_view>

#include "output/TerminalText.h"
#include "tool/Utf8.h"

namespace duv {

// The body of a JSON string (without quotes), UTF-8. Controls, DEL, C1 and the
// bidirectional controls are written as \uNNNN; an escaped byte 0xNN as the
// lone surrogate \udcNN, which keeps the original bytes recoverable (the
// "surrogateescape" convention of Python).
std::string EscapeForJson(std::u32string_view text);

}  // namespace duv
