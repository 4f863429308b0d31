#pragma once
// An exclusive lock on an archive that is being edited, held from before the
// archive is read until its edited form has replaced it, so that two edits
// of one archive never both start from the same old archive (the second
// would replace the first one's result and lose its changes).
//
// The lock is on the archive file itself (flock on POSIX, LockFileEx on a
// byte far beyond any end of file on Windows, so that reads are not
// blocked), advisory for other programs. An edit replaces the archive by a
// new file, so whoever waited for the lock may hold it on a file that no
// longer has the name: after taking it, the name is checked to still be that
// file, and the lock is taken again on the new one when it is not. A link
// under the name is never followed. The lock ends with the object (or the
// process).
#include <filesystem>

#include "output/OutputError.h"

namespace duv {

class ArchiveLock {
  public:
    enum class Outcome {
        Locked,   // the lock is ours
        Busy,     // another process holds it (only without wait)
        Missing,  // nothing under the name: nothing to lock
        Failed,   // *error says why (EINTR: a stop was requested while waiting)
    };

    ArchiveLock() = default;
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

    // Takes the lock on the file at path; with wait, until the holder lets
    // go (checking for a requested stop meanwhile).
    Outcome Take(const std::filesystem::path& path, bool wait, OutputError* error);
    // Called just before the edited archive replaces the locked one. On
    // POSIX the lock is simply held on through the rename. Windows cannot
    // replace a file that is open, so the lock's handle is closed here,
    // having checked that the name is still the locked file (false with
    // *error when something else has replaced it meanwhile).
    bool BeforeReplace(OutputError* error);
    void Release();

  private:
    enum class Try { Locked, Busy, Replaced, Missing, Failed };
    Try TryOnce(const std::filesystem::path& path, OutputError* error);

    std::filesystem::path path;

#ifdef _WIN32
    void* handle = nullptr;
#else
    int fd = -1;
#endif
};

}  // namespace duv
