#pragma once
// Names come from archives and are hostile: a name may carry terminal control
// sequences or bidirectional overrides that would rewrite what the user sees.
// Everything printed goes through one of two escapes: EscapeForTerminal (of
// the output layer, shared with the host) or EscapeForJson.
#include <string>
#include <string_view>

#include "text/TerminalText.h"
#include "text/Utf8.h"

namespace duv {

// A member name for a line of its own: as EscapeForTerminal, and the empty
// name as "" so that it never shows as a blank line.
std::string ShowName(std::u32string_view name);

// The body of a JSON string (without quotes), UTF-8. Controls, DEL, C1 and the
// bidirectional controls are written as \uNNNN; an escaped (undecodable) byte
// as U+FFFD, so that every string is valid Unicode: the tool's JSON carries
// the stored bytes beside the text, in hex (see gca list --help).
std::string EscapeForJson(std::u32string_view text);

// Bytes as lowercase hex, two digits each.
std::string HexBytes(std::string_view bytes);

}  // namespace duv
