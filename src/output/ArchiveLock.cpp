/*
 * Take repeats TryOnce until it gets a final answer, pausing only while another holder has the
 * lock. TryOnce has one form per platform; each makes a single attempt that never blocks and
 * stores the descriptor or handle in the object only once the name is confirmed to lead to the
 * locked file. From then on the open file is the lock, and Release ends it by closing. An edit
 * calls Take, reads the archive, calls BeforeReplace and then renames; on Windows the lock already
 * ends at BeforeReplace.
 */
#include "output/ArchiveLock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "output/CleanupRegistry.h"

#ifdef _WIN32
#include <windows.h>

#include "output/WindowsErrors.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duv {
namespace {

// How often a waiting edit tries again: the holder's replace comes with no
// signal to this process, and an interrupt must end the wait promptly.
constexpr auto kRetryPause = std::chrono::milliseconds(20);

}  // namespace

ArchiveLock::~ArchiveLock() {
    Release();
}

ArchiveLock::Outcome ArchiveLock::Take(const std::filesystem::path& archive, bool wait,
                                       OutputError* error) {
    // A lock still held from an earlier Take would make a new attempt on the same archive look
    // busy, since both lock forms conflict between two opens even in one process.
    Release();
    path = archive;
    for (;;) {
        switch (TryOnce(path, error)) {
            case Try::Locked:
                return Outcome::Locked;
            case Try::Missing:
                return Outcome::Missing;
            case Try::Failed:
                return Outcome::Failed;
            case Try::Replaced:
                // This continues the for loop, so the retry comes at once and also without wait.
                continue;  // the holder's edit is in place: lock that one
            case Try::Busy:
                if (!wait) return Outcome::Busy;
                // Leaves only the switch, going on to the stop check and the pause.
                break;
        }
        if (cleanup::StopRequested()) {
            Failed(error, EINTR, "interrupted");
            return Outcome::Failed;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

#ifdef _WIN32

namespace {

// One byte at the far end of the 64-bit range: locked, it blocks no read or
// write of the archive's own bytes (Windows locks are mandatory).
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
// With the low half this makes offset 0x7FFFFFFFFFFFFFFE, just below the largest signed 64-bit
// value.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

// Volume serial and file index identify a file only while it is open, so both handles must still
// be open here.
bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

HANDLE OpenForLock(const std::filesystem::path& path) {
    // Every kind of sharing: readers and the replacing rename go on as usual.
    return CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

ArchiveLock::Try ArchiveLock::TryOnce(const std::filesystem::path& path, OutputError* error) {
    HANDLE file = OpenForLock(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Try::Missing;
        Failed(error, ErrnoFromWindows(code));
        return Try::Failed;
    }
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    // Failing immediately keeps the waiting in Take, where a stop request is noticed. The 1, 0 is
    // the length, one byte.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Try::Busy;
        Failed(error, ErrnoFromWindows(code));
        return Try::Failed;
    }
    // The name may have passed to a new file between the open and the lock, so it is compared only
    // now. If this open fails, the result is Replaced too, and the next attempt finds out why.
    HANDLE again = OpenForLock(path);
    const bool same = again != INVALID_HANDLE_VALUE && SameFile(file, again);
    if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
    if (!same) {
        CloseHandle(file);
        return Try::Replaced;
    }
    handle = file;
    return Try::Locked;
}

bool ArchiveLock::BeforeReplace(OutputError* error) {
    if (!handle) return true;
    HANDLE named = OpenForLock(path);
    const bool same = named != INVALID_HANDLE_VALUE && SameFile(handle, named);
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    // Released only after the comparison, and on a mismatch as well: the lock is gone whichever
    // result is returned.
    Release();
    return same ||
           Failed(error, EBUSY, "the archive was replaced by another program during the edit");
}

void ArchiveLock::Release() {
    if (!handle) return;
    CloseHandle(handle);  // ends the lock
    handle = nullptr;
}

#else

ArchiveLock::Try ArchiveLock::TryOnce(const std::filesystem::path& path, OutputError* error) {
    // O_NONBLOCK keeps a FIFO under the name from hanging the open; O_CLOEXEC keeps a started
    // program from inheriting the descriptor and with it the lock.
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        if (errno == ENOENT) return Try::Missing;
        Failed(error, errno);
        return Try::Failed;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may change errno.
        const int code = errno;
        close(file);
        if (code == EWOULDBLOCK || code == EINTR) return Try::Busy;
        Failed(error, code);
        return Try::Failed;
    }
    struct stat held, named;
    // Say inode 10 was opened and the holder then renamed inode 11 into place: flock succeeds on
    // 10, lstat reports 11, and the next attempt locks 11. A name that has vanished also gives
    // Replaced, then Missing.
    if (fstat(file, &held) != 0 || lstat(path.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        close(file);
        return Try::Replaced;
    }
    fd = file;
    return Try::Locked;
}

bool ArchiveLock::BeforeReplace(OutputError*) {
    return true;
}

void ArchiveLock::Release() {
    if (fd < 0) return;
    close(fd);  // ends the lock
    fd = -1;
}

#endif

}  // namespace duv
