/*
 * Sets up an ArchiveSession for one command, opens it and lets the callback decide the exit
 * status. The argument becomes a path, or standard input supplies the archive when it is "-". A
 * failure on the way prints one error and returns before the callback runs.
 */
#include "tool/WithArchive.h"

#include <filesystem>

#include "text/NativePath.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/Interrupt.h"
#include "tool/PassphraseSource.h"
#include "tool/StandardInputArchive.h"

namespace duv {
namespace fs = std::filesystem;

int WithArchive(const std::string& archiveArgument, const SessionOptions& options,
                const std::function<int(ArchiveSession& session, const std::string& shown)>& body,
                std::function<void(GcaArchive& reader)> beforeAsking) {
    PassphraseSource passphrases(options.passphraseFile, options.names);
    fs::path path = PathFromArgument(archiveArgument);
    // Taken before standardInput.Open can change path, so messages keep naming the argument.
    const std::string shown = ShowPath(path);
    StandardInputArchive standardInput;
    if (archiveArgument == "-") {
        std::string why;
        if (options.passphraseFile == "-") {
            PrintError("standard input cannot hold both the archive and the passphrase");
            return kExitUsage;
        }
        if (!standardInput.Open(&path, &why)) {
            PrintError(shown, why);
            return Interrupt::Requested() ? Interrupt::ExitStatus() : kExitUsage;
        }
    }
    // Declared after passphrases and standardInput, so it is destroyed before them.
    ArchiveSession session(path, passphrases);
    session.SetBeforeAsking(std::move(beforeAsking));
    std::string error;
    if (!session.Open(options.memberData, &error)) {
        PrintError(shown, error);
        return kExitUsage;
    }
    return body(session, shown);
}

}  // namespace duv
