#pragma once
// An output file that appears under its name only when it is complete.
//
// The bytes go to a new temporary file in the target's own folder (so the
// final rename never crosses file systems), created under a random name with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 (CREATE_NEW on Windows), so nothing
// that already stands there, a planted link least of all, is opened. Commit
// gives it the mode a new file gets and renames it into place relative to the
// folder's descriptor: replacing what stands there (renameat, which replaces
// a link itself and never follows it), or only when the name is free
// (renameat2 with RENAME_NOREPLACE on Linux; where the file system lacks
// it, linkat, then the temporary is unlinked). The temporary is removed on every
// failure, when the object goes away uncommitted, and by the cleanup registry
// when the process is interrupted. Writes fail with EINTR once a stop was
// requested, so an interrupted run ends through its ordinary error paths.
//
// A file that must be checked before it may take its name (an edited archive
// is opened and decoded in full first) is finished before it is committed:
// Finish writes out what is buffered, gives it its final mode and closes it,
// and the finished file is read back under TemporaryPath() by whatever opens
// files by path. It stays registered for removal until it is committed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "output/OutputError.h"
#include "output/SafeFolder.h"

namespace duv {

// Who may use a file that replaces another: the old one's permission bits
// and group (POSIX; Windows files take their folder's ACL either way).
struct FileAccess {
    uint32_t mode = 0;   // permission bits, 0777 at most
    uint32_t group = 0;  // group id
};

// The access of the file at path, not following a link; false when there is
// none to take (no file, or Windows).
bool AccessOfFile(const std::filesystem::path& path, FileAccess* access);

class AtomicFile {
  public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file in folder, to become finalName there.
    bool Create(const SafeFolder& folder, const NativeName& finalName, OutputError* error);
    // The file is finished with this access rather than a new file's: the
    // group where the user may give it (else the group's bits are dropped,
    // so no other group gains access), then the mode.
    void KeepAccess(const FileAccess& access) { kept = access; }

    bool Write(const void* data, size_t count, OutputError* error);
    // Overwrites bytes already written, and reads them back.
    bool WriteAt(uint64_t offset, const void* data, size_t count, OutputError* error);
    bool ReadAt(uint64_t offset, void* data, size_t count, OutputError* error);
    uint64_t Size() const { return size; }

    // Ends the writing: no Write, WriteAt or ReadAt follows, only Commit or
    // Discard. On failure the temporary is gone.
    bool Finish(OutputError* error);
    // The finished temporary file's path, for reading it back before Commit.
    // On Linux it is reached through the folder's descriptor
    // (/proc/self/fd/N/name), so a folder moved or swapped for a link since
    // it was opened cannot send the read elsewhere; on Windows the folders on
    // the way are held open without delete sharing, so the plain path holds.
    std::filesystem::path TemporaryPath() const;

    // Renames the complete file to its final name (finishing it first when
    // it is not). Without replace a name that is taken fails with EEXIST. On
    // failure the temporary is gone.
    bool Commit(bool replace, OutputError* error);
    void Discard();

    bool IsOpen() const { return open; }
    std::filesystem::path FinalPath() const { return folder.Path() / finalName; }

  private:
    bool Flush(OutputError* error);
    bool WriteOut(uint64_t offset, const uint8_t* data, size_t count, OutputError* error);
    bool CloseFile(OutputError* error);
#ifndef _WIN32
    bool GiveAccess(OutputError* error);
#endif
    void RemoveTemporary();

    SafeFolder folder;
    NativeName finalName;
    NativeName temporaryName;
#ifdef _WIN32
    void* handle = nullptr;
#else
    int fd = -1;
#endif
    std::optional<FileAccess> kept;
    bool open = false;
    bool finished = false;  // written out and closed, waiting for Commit
    int slot = -1;
    uint64_t size = 0;     // bytes written, the buffered ones included
    uint64_t flushed = 0;  // bytes in the file
    std::vector<uint8_t> buffer;
};

}  // namespace duv
