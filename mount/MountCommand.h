#pragma once
// gca mount: shows an archive as a read-only folder until it is unmounted
// (fusermount3 -u MOUNTPOINT, or Ctrl-C when it runs in the foreground).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/PassphrasePolicy.h"
#include "text/NameCodec.h"

namespace duv {

struct MountOptions {
    std::string archive;
    std::string mountpoint;
    const PassphrasePolicy* passphrases = nullptr;  // null: none is given or asked for
    NameEncoding names = NameEncoding::Cp932;
    bool foreground = false;
    bool verbose = false;              // -v: the cache's figures when a foreground mount ends
    std::vector<std::string> options;  // -o lists: ours (cache=SIZE) and FUSE's
    // Shows a problem, "ARCHIVE: MEMBER: problem", to the user (while the
    // mount runs in the foreground; in the background they go to the system log).
    std::function<void(const std::string& line)> report;
};

// Returns the exit status: 0 after a clean unmount, 128 + the signal when a
// foreground mount was ended by SIGINT, SIGTERM or SIGHUP, 2 when the
// archive cannot be opened or the mount fails.
int RunMount(const MountOptions& options);

}  // namespace duv
