#pragma once
// Archive texts for a terminal. The plug-in's description is bytes in a
// Windows code page; it is shown in UTF-8 when the code page converts (on
// systems with iconv), otherwise with every byte outside ASCII written as
// \xNN, and in either case through the escape every name goes through
// (EscapeForTerminal), so no control byte reaches the terminal. Member names
// are shown by ShowMemberName.
#include <string>

namespace duv {

std::string DisplayText(const std::string& bytes, const char* codePage);
std::string EscapedText(const std::string& bytes);
std::string HexBytes(const std::string& bytes);  // "47 43 41 ..."

}  // namespace duv
