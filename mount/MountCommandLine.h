#pragma once
// The "mount" subcommand of gca's command line. gca's main (in tool/, a layer
// below this one) declares these two functions itself rather than including
// this header, so that no tool source depends on the mount front end; the
// Linux build links them in.
#include <CLI/CLI.hpp>
#include <string>

#include "tool/NameCodec.h"

namespace duv {

// Adds "gca mount ARCHIVE MOUNTPOINT [-f] [-o OPTIONS] [--names N]
// [--passphrase-file F]"; names receives the --names text, as with gca's other
// commands. The options are kept until RunMountCommand.
CLI::App* AddMountCommand(CLI::App& app, std::string& names);
int RunMountCommand(NameEncoding names);

}  // namespace duv
