// gca-browse: the program gca browse runs (see BrowseLauncher.h). Its
// arguments are those gca gives it, "browse" and the options gca parsed; it
// parses them with gca's own definition of the command and serves the page.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

#include "browse/BrowseCommand.h"
#include "browse/BrowseCommandLine.h"
#include "session/ExitStatus.h"
#include "text/NativePath.h"
#include "tool/Diagnostics.h"
#include "tool/ProgramMain.h"
#include "tool/Terminal.h"

namespace {

using namespace duv;

int Run(std::vector<std::string> arguments) {
    CLI::App app("gca-browse: run by gca browse (see gca browse --help)", "gca-browse");
    app.require_subcommand(1, 1);
    std::string names;
    AddBrowseCommand(app, names);
    try {
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    NameEncoding encoding = NameEncoding::Cp932;
    ParseNameEncoding(names, &encoding);
    return RunBrowse(ParsedBrowseOptions(encoding));
}

}  // namespace

int main(int argc, char** argv) {
    return duv::ProgramMain(argc, argv, Run);
}
