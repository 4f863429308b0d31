// The Win32 file calls over POSIX file descriptors. A file handle is a heap
// object in the handle table that owns its descriptor and its entry in the
// share table; closing the handle releases both.
#ifndef _WIN32
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/HandleTable.h"
#include "platform/HostPath.h"
#include "platform/ShareTable.h"
#include "platform/Win32.h"
#include "platform/Win32Error.h"

using duv::FileIdentity;
using duv::HandleTable;
using duv::KernelObject;
using duv::SetLastErrorFromErrno;
using duv::ShareTable;

namespace {

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

// The largest count handed to one read() or write(): Linux moves at most
// about 2 GiB per call, so larger requests are split.
constexpr size_t kMaxTransfer = size_t{1} << 30;

class FileObject : public KernelObject {
  public:
    FileObject(int fd, FileIdentity identity, uint64_t ticket, DWORD access, bool regular)
        : fd(fd), identity(identity), ticket(ticket), access(access), regular(regular) {}
    ~FileObject() override {
        ::close(fd);
        ShareTable::Release(identity, ticket);
    }

    const int fd;
    const FileIdentity identity;
    const uint64_t ticket;
    const DWORD access;
    const bool regular;  // a regular file delivers whole requests up to its end
};

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// The error for a path that does not exist: the file is missing when its
// folder exists, the path is missing when the folder does not.
DWORD MissingPathError(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

int OpenFlags(DWORD access) {
    const bool read = access & GENERIC_READ;
    const bool write = access & GENERIC_WRITE;
    const int mode = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Non-blocking only while opening, so that a FIFO cannot stall the open.
    return mode | O_CLOEXEC | O_NONBLOCK;
}

// Opens path for disposition; existed tells whether the file was there before.
int OpenForDisposition(const std::string& path, int flags, DWORD disposition, bool& existed) {
    existed = true;
    switch (disposition) {
        case OPEN_EXISTING:
        case TRUNCATE_EXISTING:
            return ::open(path.c_str(), flags);
        case CREATE_NEW:
            existed = false;
            return ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        default:  // CREATE_ALWAYS, OPEN_ALWAYS
            for (int attempt = 0; attempt < 8; ++attempt) {
                int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
                if (fd >= 0 || errno != EEXIST) {
                    existed = false;
                    return fd;
                }
                fd = ::open(path.c_str(), flags);
                if (fd >= 0 || errno != ENOENT) return fd;  // else it vanished: try again
            }
            return -1;
    }
}

bool ValidDisposition(DWORD disposition, DWORD access) {
    switch (disposition) {
        case CREATE_NEW:
        case CREATE_ALWAYS:
        case OPEN_EXISTING:
        case OPEN_ALWAYS:
            return true;
        case TRUNCATE_EXISTING:
            return (access & GENERIC_WRITE) != 0;
        default:
            return false;
    }
}

HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    bool existed = false;
    const int fd = OpenForDisposition(path, OpenFlags(access), disposition, existed);
    if (fd < 0) {
        const int e = errno;
        return Fail(e == ENOENT ? MissingPathError(path) : duv::Win32ErrorFromErrno(e));
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Fail(ERROR_ACCESS_DENIED);  // a folder cannot be opened as a file
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const FileIdentity identity{static_cast<uint64_t>(info.st_dev),
                                static_cast<uint64_t>(info.st_ino)};
    const uint64_t ticket = ShareTable::Acquire(identity, access, share);
    if (ticket == 0) {
        ::close(fd);
        return Fail(ERROR_SHARING_VIOLATION);
    }
    auto file = std::make_shared<FileObject>(fd, identity, ticket, access, S_ISREG(info.st_mode));
    const bool truncate = disposition == TRUNCATE_EXISTING || disposition == CREATE_ALWAYS;
    if (truncate && existed && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        SetLastErrorFromErrno(e);
        return INVALID_HANDLE_VALUE;  // file's destructor releases fd and ticket
    }
    HANDLE handle = HandleTable::Insert(std::move(file));
    const bool reportExisting =
        existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return handle;
}

// Moves count bytes with op (read or write) in as many calls as needed; stops
// early at the end of the data (a result of 0) and, for anything but a
// regular file, after the first call that moved something.
template <class Op>
bool Transfer(const FileObject& file, char* bytes, DWORD count, DWORD& done, Op op) {
    done = 0;
    while (done < count) {
        const size_t chunk = std::min<size_t>(count - done, kMaxTransfer);
        const ssize_t n = op(file.fd, bytes + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno(errno);
            return false;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
        if (!file.regular) break;
    }
    return true;
}

void Report(LPDWORD counter, DWORD value) {
    if (counter != nullptr) *counter = value;
}

// The file's size, or -1 with the last error set.
int64_t SizeOf(const FileObject& file) {
    struct stat info;
    if (::fstat(file.fd, &info) != 0) {
        SetLastErrorFromErrno(errno);
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

// Origin of a move: 0, the current position or the size; -1 on failure.
int64_t MoveOrigin(const FileObject& file, DWORD method) {
    switch (method) {
        case FILE_BEGIN:
            return 0;
        case FILE_CURRENT: {
            const off_t position = ::lseek(file.fd, 0, SEEK_CUR);
            if (position < 0) SetLastErrorFromErrno(errno);
            return position;
        }
        case FILE_END:
            return SizeOf(file);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
    }
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE) {
    if (fileName == nullptr || fileName[0] == 0) return Fail(ERROR_PATH_NOT_FOUND);
    if (!ValidDisposition(creationDisposition, desiredAccess)) return Fail(ERROR_INVALID_PARAMETER);
    return OpenFile(duv::ToHostPath(fileName), desiredAccess, shareMode, creationDisposition);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    Report(bytesRead, 0);
    const auto object = HandleTable::Find<FileObject>(file);
    if (!object) return FALSE;
    if (!(object->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && bytesToRead != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    bool ok = false;
    if (overlapped != nullptr) {
        // A positioned read: each piece at the offset plus what has arrived.
        const off_t at =
            static_cast<off_t>(uint64_t{overlapped->OffsetHigh} << 32 | overlapped->Offset);
        char* const start = static_cast<char*>(buffer);
        ok = Transfer(*object, start, bytesToRead, done, [at, start](int fd, char* p, size_t n) {
            return ::pread(fd, p, n, at + (p - start));
        });
    } else {
        ok = Transfer(*object, static_cast<char*>(buffer), bytesToRead, done,
                      [](int fd, char* p, size_t n) { return ::read(fd, p, n); });
    }
    Report(bytesRead, done);
    return ok ? TRUE : FALSE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED) {
    Report(bytesWritten, 0);
    const auto object = HandleTable::Find<FileObject>(file);
    if (!object) return FALSE;
    if (!(object->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && bytesToWrite != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    char* bytes = const_cast<char*>(static_cast<const char*>(buffer));
    const bool ok = Transfer(*object, bytes, bytesToWrite, done,
                             [](int fd, char* p, size_t n) { return ::write(fd, p, n); });
    Report(bytesWritten, done);
    return ok ? TRUE : FALSE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    const auto object = HandleTable::Find<FileObject>(file);
    if (!object) return INVALID_SET_FILE_POINTER;
    // With a high part the distance is 64-bit; without one it is the signed low part.
    const int64_t distance =
        distanceToMoveHigh != nullptr
            ? static_cast<int64_t>(
                  (static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                  static_cast<uint32_t>(distanceToMove))
            : static_cast<int64_t>(distanceToMove);
    const int64_t origin = MoveOrigin(*object, moveMethod);
    if (origin < 0) return INVALID_SET_FILE_POINTER;
    int64_t target = 0;
    if (__builtin_add_overflow(origin, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh == nullptr && target > int64_t{0xFFFFFFFF}) {
        SetLastError(ERROR_INVALID_PARAMETER);  // the position would not fit the result
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(object->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(target >> 32);
    const auto low = static_cast<DWORD>(target);
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);  // a position, not a failure
    return low;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    const auto object = HandleTable::Find<FileObject>(file);
    if (!object) return INVALID_FILE_SIZE;
    const int64_t size = SizeOf(*object);
    if (size < 0) return INVALID_FILE_SIZE;
    if (fileSizeHigh != nullptr)
        *fileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    const auto low = static_cast<DWORD>(size);
    if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);  // a size, not a failure
    return low;
}

BOOL CloseHandle(HANDLE object) {
    return HandleTable::Remove<FileObject>(object) ? TRUE : FALSE;
}
#endif
