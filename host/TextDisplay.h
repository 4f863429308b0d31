#pragma once
// Archive texts for a terminal. Member names and the plug-in's description
// are bytes in a Windows code page; they are shown in UTF-8 when the code page
// converts (on systems with iconv), otherwise with every byte outside
// printable ASCII written as \xNN.
#include <string>

namespace duv {

std::string DisplayText(const std::string& bytes, const char* codePage);
std::string EscapedText(const std::string& bytes);
std::string HexBytes(const std::string& bytes);  // "47 43 41 ..."

}  // namespace duv
