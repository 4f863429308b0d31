/*
 * Moves a whole block between memory and a given file offset by repeating the system's positioned
 * call until no bytes are left. Each pass advances the pointer and the offset by the bytes
 * actually moved, so a short transfer resumes where it ended. Writes look for a requested stop
 * before each pass, reads do not. A count of zero succeeds without touching the file.
 */
#include "output/PositionedIo.h"

#include <cerrno>

#include "output/CleanupRegistry.h"

#ifdef _WIN32
#include <windows.h>

#include "output/WindowsErrors.h"
#else
#include <unistd.h>
#endif

namespace duv {

#ifdef _WIN32

namespace {

// One call moves at most a DWORD's worth; a gigabyte keeps it well inside.
constexpr size_t kMostPerCall = size_t(1) << 30;

// Splits the offset into the two 32-bit halves an OVERLAPPED holds: 0x100000005 becomes Offset 5
// and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    return at;
}

}  // namespace

bool WriteAllAt(FileHandle file, uint64_t offset, const uint8_t* data, size_t count,
                OutputError* error) {
    while (count != 0) {
        if (cleanup::StopRequested()) return Failed(error, EINTR, "interrupted");
        OVERLAPPED at = At(offset);
        const DWORD piece = DWORD(count > kMostPerCall ? kMostPerCall : count);
        DWORD done = 0;
        if (!WriteFile(file, data, piece, &done, &at) || done == 0)
            return Failed(error, ErrnoFromWindows(GetLastError()));
        data += done;
        count -= done;
        offset += done;
    }
    return true;
}

bool ReadAllAt(FileHandle file, uint64_t offset, void* data, size_t count, const char* shortText,
               OutputError* error) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (count != 0) {
        OVERLAPPED at = At(offset);
        const DWORD piece = DWORD(count > kMostPerCall ? kMostPerCall : count);
        DWORD done = 0;
        if (!ReadFile(file, bytes, piece, &done, &at))
            return Failed(error, ErrnoFromWindows(GetLastError()));
        if (done == 0) return Failed(error, EIO, shortText);
        bytes += done;
        count -= done;
        offset += done;
    }
    return true;
}

#else

bool WriteAllAt(FileHandle file, uint64_t offset, const uint8_t* data, size_t count,
                OutputError* error) {
    while (count != 0) {
        if (cleanup::StopRequested()) return Failed(error, EINTR, "interrupted");
        const ssize_t done = pwrite(file, data, count, off_t(offset));
        if (done < 0) {
            // The signal came before any byte was moved, so the same piece is tried again. The
            // stop test at the top of the loop runs first, which is how a signal that requested a
            // stop ends the write.
            if (errno == EINTR) continue;
            return Failed(error, errno);
        }
        // Nothing would change on the next pass, so the loop could run forever without this exit.
        if (done == 0) return Failed(error, EIO);
        data += done;
        count -= size_t(done);
        offset += uint64_t(done);
    }
    return true;
}

bool ReadAllAt(FileHandle file, uint64_t offset, void* data, size_t count, const char* shortText,
               OutputError* error) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (count != 0) {
        const ssize_t done = pread(file, bytes, count, off_t(offset));
        if (done < 0) {
            if (errno == EINTR) continue;
            return Failed(error, errno);
        }
        // pread returns zero at the end of the file, which here means fewer bytes exist than the
        // caller expects.
        if (done == 0) return Failed(error, EIO, shortText);
        bytes += done;
        count -= size_t(done);
        offset += uint64_t(done);
    }
    return true;
}

#endif

}  // namespace duv
