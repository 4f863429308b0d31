#pragma once
// Opens the archive named by a command's argument and runs body on it. An
// archive that cannot be opened is one error line naming it, and the exit
// status for it; otherwise the result is body's. memberData: see
// ArchiveSession::Open.
#include <functional>
#include <string>

#include "session/ArchiveSession.h"
#include "text/NameCodec.h"

namespace duv {

struct SessionOptions {
    std::string passphraseFile;
    NameEncoding names = NameEncoding::Cp932;
    bool memberData = false;
};

// beforeAsking: see ArchiveSession::SetBeforeAsking.
int WithArchive(const std::string& archiveArgument, const SessionOptions& options,
                const std::function<int(ArchiveSession& session, const std::string& shown)>& body,
                std::function<void(GcaArchive& reader)> beforeAsking = nullptr);

}  // namespace duv
