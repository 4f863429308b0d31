#pragma once
// The "mount" subcommand of gca's command line.
#include <CLI/CLI.hpp>
#include <string>

#include "mount/MountCommand.h"

namespace duv {

// Adds "gca mount ARCHIVE MOUNTPOINT [-f] [-o OPTIONS] [--names N]
// [--passphrase-file F]"; names receives the --names text as gca's other
// commands take it.
CLI::App* AddMountCommand(CLI::App& app, MountOptions& options, std::string& names);

}  // namespace duv
