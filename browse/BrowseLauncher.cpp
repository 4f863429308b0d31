/*
 * Replaces the running process with the separate browse program. StartBrowseProgram looks for the
 * executable, turns the parsed options back into a command line and calls execv. Control comes
 * back only on failure, either because no candidate could be executed or because execv itself
 * failed.
 */
#include "browse/BrowseLauncher.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "session/ExitStatus.h"
#include "tool/Diagnostics.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr char kProgramName[] = "gca-browse";

}  // namespace

std::vector<std::string> BrowseProgramArguments(const BrowseOptions& options) {
    std::vector<std::string> arguments = {
        "browse", std::string("--names=") + NameEncodingName(options.names),
        "--bind=" + options.bind, "--port=" + std::to_string(options.port)};
    if (options.open) arguments.push_back("--open");
    if (!options.passphraseFile.empty())
        arguments.push_back("--passphrase-file=" + options.passphraseFile);
    arguments.push_back("--");
    arguments.push_back(options.archive);
    return arguments;
}

std::string FindBrowseProgram(std::string* looked) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        *looked = "/proc/self/exe: " + error.message();
        return {};
    }
    const fs::path folder = self.parent_path();
    looked->clear();
    for (const fs::path& candidate :
         {folder / DUV_BROWSE_PROGRAM_FROM_BIN / kProgramName, folder / kProgramName}) {
        // Resolves ".." in the text alone, so /usr/bin/../x becomes /usr/x, which also reads
        // better in the error message.
        const std::string path = candidate.lexically_normal().string();
        if (access(path.c_str(), X_OK) == 0) return path;
        *looked += (looked->empty() ? "" : ", ") + path;
    }
    return {};
}

int StartBrowseProgram(const BrowseOptions& options) {
    std::string looked;
    const std::string program = FindBrowseProgram(&looked);
    if (program.empty()) {
        PrintError(std::string("gca browse needs the program ") + kProgramName +
                   ", which is not installed (looked for " + looked + ")");
        return kExitUsage;
    }
    std::vector<std::string> arguments = BrowseProgramArguments(options);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kProgramName));
    // argv only points into these strings, so arguments must stay alive and unchanged until execv.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // execv discards whatever is still in the stdio buffers, so all output streams are flushed
    // first.
    std::fflush(nullptr);
    execv(program.c_str(), argv.data());
    PrintError(program + ": cannot be started: " + std::strerror(errno));
    return kExitUsage;
}

}  // namespace duv
