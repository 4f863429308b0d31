#pragma once
// The start of a command-line program of the tool: the console prepared for
// UTF-8, the arguments as UTF-8 without the program's name, and whatever
// escapes the command reported as one line with exit status 2.
#include <string>
#include <vector>

namespace duv {

using ProgramRun = int (*)(std::vector<std::string> arguments);

int ProgramMain(int argc, char** argv, ProgramRun run);

}  // namespace duv
