#pragma once
// The "browse" subcommand of gca's command line, where the browse front end
// is built (Linux). gca parses it (its help, its completions) and hands the
// options to the browse program, which parses them again with this same
// definition.
#include <CLI/CLI.hpp>
#include <string>

#include "browse/BrowseOptions.h"
#include "text/NameCodec.h"

namespace duv {

// Adds "gca browse ARCHIVE [--port N] [--bind ADDR] [--open] [--names N]
// [--passphrase-file F]"; names receives the --names text, as with gca's
// other commands. The options are kept until ParsedBrowseOptions.
CLI::App* AddBrowseCommand(CLI::App& app, std::string& names);
BrowseOptions ParsedBrowseOptions(NameEncoding names);

}  // namespace duv
