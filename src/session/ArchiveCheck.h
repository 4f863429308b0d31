#pragma once
// Decodes every member of an archive and compares it with its CRC-32, on
// several threads at once: what an edit runs over the archive it has just
// written, before that archive replaces the old one. In an ordinary archive
// each member decodes on its own (its key stream starts at its first byte),
// so every worker has a reader of its own on the file and takes the next
// member not yet taken, largest first; the result does not depend on the
// number of workers. A solid archive is decoded in one run through its
// blocks by the extraction engine, as gca test decodes it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "session/ArchiveSession.h"
#include "stream/ByteString.h"

namespace duv {

struct CheckFailure {
    int32_t index = 0;
    ByteString name;
    std::string text;  // the outcome, with its detail
};

struct CheckResult {
    bool opened = false;
    std::string openError;               // when not opened
    std::vector<CheckFailure> failures;  // in table order
};

// workers: 0 picks one per processor, at most kMaxCheckWorkers.
constexpr unsigned kMaxCheckWorkers = 16;
CheckResult CheckArchive(const std::filesystem::path& archive, const ByteString& passphrase,
                         unsigned workers = 0);

}  // namespace duv
