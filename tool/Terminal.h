#pragma once
// The few things the tool asks of the terminal it runs in.
#include <cstdio>
#include <string>

namespace duv {

// Whether the standard stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Columns of the terminal behind standard error, or 80 when unknown.
int TerminalColumns();

// On Windows, makes a console show the tool's UTF-8 output as text; elsewhere
// nothing to do.
void PrepareConsoleOutput();

// Shows prompt on the terminal and reads one line from it with echo turned
// off; the controlling terminal is used even when standard input is
// redirected. False when there is no terminal to ask.
bool ReadSecretLine(const std::string& prompt, std::string* line);

}  // namespace duv
