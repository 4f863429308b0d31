#pragma once
// gca browse runs in a program of its own, gca-browse: the HTTP server and
// the libraries it needs (TLS, compression) are loaded by that program alone,
// so every other gca command starts without them. gca parses the command
// line and replaces itself with the program, which keeps gca's process id,
// terminal, standard streams, environment and exit status.
#include <string>
#include <vector>

#include "browse/BrowseOptions.h"

namespace duv {

// The program's arguments after its name: "browse", the options in their
// long form, then "--" and the archive (which may start with '-').
std::vector<std::string> BrowseProgramArguments(const BrowseOptions& options);

// Where the program is, from the folder of gca's own executable (never the
// current folder or PATH): its installed place first (libexec/gca beside
// bin/), then beside gca (the build folder). Empty when neither holds it;
// looked receives the places tried, for the message.
std::string FindBrowseProgram(std::string* looked);

// Runs the program in place of this process; returns, with exit status 2
// after reporting why, only when it cannot be started.
int StartBrowseProgram(const BrowseOptions& options);

}  // namespace duv
