#pragma once
// A scratch file that no other process can open and that no crash can leave
// behind: bytes written once, in order, and read back at any offset (a solid
// archive's decoded members while it is coded again, a direct archive's data
// area while its header is built, a member read from standard input).
//
// It lives in a given folder (the archive's, so a large spool lands on the
// file system that will hold the result, not in a small /tmp) but has no name
// there: on Linux it is opened with O_TMPFILE where the file system has it;
// elsewhere, or where it does not, it is created under a random name with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 and unlinked at once. On Windows it
// is created CREATE_NEW with FILE_FLAG_DELETE_ON_CLOSE and no sharing, so it
// goes away with its handle, even when the process is killed. What it holds
// may be deciphered member data: it never gets a mode other than 0600.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "output/OutputError.h"
#include "output/SafeFolder.h"

namespace duv {

class SpoolFile {
  public:
    SpoolFile() = default;
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    bool Create(const SafeFolder& folder, OutputError* error);

    // Appends; fails with EINTR once a stop was requested.
    bool Write(const void* data, size_t count, OutputError* error);
    // Reads bytes already written (any thread; the buffered ones included).
    bool ReadAt(uint64_t offset, void* data, size_t count, OutputError* error) const;
    uint64_t Size() const;
    bool IsOpen() const;

  private:
    bool Flush(OutputError* error) const;
    bool WriteOut(uint64_t offset, const uint8_t* data, size_t count, OutputError* error) const;

#ifdef _WIN32
    void* handle = nullptr;
#else
    int fd = -1;
#endif
    uint64_t size = 0;  // bytes written, the buffered ones included
    // Reads flush the buffer, so it and the count of bytes in the file
    // change under the lock in const calls too.
    mutable std::mutex lock;
    mutable uint64_t flushed = 0;
    mutable std::vector<uint8_t> buffer;
};

}  // namespace duv
