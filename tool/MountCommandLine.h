#pragma once
// The "mount" subcommand of gca's command line, over the mount front end
// (mount/, Linux only: the Windows build has neither).
#include <CLI/CLI.hpp>
#include <string>

#include "text/NameCodec.h"

namespace duv {

// Adds "gca mount ARCHIVE MOUNTPOINT [-f] [-o OPTIONS] [--names N]
// [--passphrase-file F]"; names receives the --names text, as with gca's other
// commands. The options are kept until RunMountCommand.
CLI::App* AddMountCommand(CLI::App& app, std::string& names);
int RunMountCommand(NameEncoding names);

}  // namespace duv
