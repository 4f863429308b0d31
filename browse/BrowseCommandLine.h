#pragma once
// The "browse" subcommand of gca's command line; gca's main adds it where
// the browse front end is built (Linux).
#include <CLI/CLI.hpp>
#include <string>

#include "text/NameCodec.h"

namespace duv {

// Adds "gca browse ARCHIVE [--port N] [--bind ADDR] [--open] [--names N]
// [--passphrase-file F]"; names receives the --names text, as with gca's
// other commands. The options are kept until RunBrowseCommand.
CLI::App* AddBrowseCommand(CLI::App& app, std::string& names);
int RunBrowseCommand(NameEncoding names);

}  // namespace duv
