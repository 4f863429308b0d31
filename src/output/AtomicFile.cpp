#include "output/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/CleanupRegistry.h"
#include "output/PositionedIo.h"
#include "output/TemporaryName.h"

#ifdef _WIN32
#include <windows.h>

#include "output/WindowsErrors.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duv {
namespace {

constexpr size_t kBufferBytes = size_t(1) << 18;
constexpr int kNameAttempts = 100;

#ifndef _WIN32
// The mode a file created now would get: 0666 less the umask.
mode_t NewFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Gives the temporary file `from` the name `to` in folder dir only while no
// entry has that name; 0 or the errno (EEXIST: the name is taken).
int PlaceIfFree(int dir, const char* from, const char* to) {
#ifdef __linux__
    // One call that renames only into a free name, where the file system
    // offers it (tmpfs, ext4, xfs, btrfs): the file never has two names, and
    // each file costs one call less than a link and an unlink.
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    if (linkat(dir, from, dir, to, 0) == 0) {
        unlinkat(dir, from, 0);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // No hard links on this file system: check, then rename.
    struct stat info;
    if (fstatat(dir, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return renameat(dir, from, dir, to) == 0 ? 0 : errno;
}
#endif

}  // namespace

AtomicFile::~AtomicFile() {
    Discard();
}

#ifdef _WIN32

bool AtomicFile::Create(const SafeFolder& in, const NativeName& name, OutputError* error) {
    Discard();
    folder = in;
    finalName = name;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        NativeName candidate = RandomTemporaryName();
        // Delete sharing lets the interrupt handler's thread remove the file
        // while it is still open.
        HANDLE file =
            CreateFileW((folder.Path() / candidate).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            return Failed(error, ErrnoFromWindows(code));
        }
        handle = file;
        temporaryName = candidate;
        break;
    }
    if (temporaryName.empty()) return Failed(error, EEXIST, "no free temporary name");
    open = true;
    slot = cleanup::Register(folder, temporaryName);
    size = flushed = 0;
    return true;
}

bool AtomicFile::WriteOut(uint64_t offset, const uint8_t* data, size_t count, OutputError* error) {
    return WriteAllAt(handle, offset, data, count, error);
}

bool AtomicFile::ReadAt(uint64_t offset, void* data, size_t count, OutputError* error) {
    if (!open || finished) return Failed(error, EBADF);
    if (!Flush(error)) return false;
    return ReadAllAt(handle, offset, data, count, "the temporary file is shorter than written",
                     error);
}

bool AtomicFile::CloseFile(OutputError* error) {
    if (handle == nullptr) return true;
    const bool ok = CloseHandle(handle) != 0;
    handle = nullptr;
    return ok || Failed(error, ErrnoFromWindows(GetLastError()));
}

void AtomicFile::RemoveTemporary() {
    DeleteFileW((folder.Path() / temporaryName).c_str());
}

bool AtomicFile::Finish(OutputError* error) {
    if (!open) return Failed(error, EINVAL, "no file to finish");
    if (finished) return true;
    if (!Flush(error) || !CloseFile(error)) {
        Discard();
        return false;
    }
    finished = true;
    return true;
}

std::filesystem::path AtomicFile::TemporaryPath() const {
    return folder.Path() / temporaryName;
}

bool AccessOfFile(const std::filesystem::path&, FileAccess*) {
    return false;
}

bool AtomicFile::Commit(bool replace, OutputError* error) {
    if (!Finish(error)) return false;
    // Nothing takes its name once a stop was requested, however complete: an
    // interrupt that came while a finished file was being checked still
    // leaves what stood under the name as it was.
    if (cleanup::StopRequested()) {
        Discard();
        return Failed(error, EINTR, "interrupted");
    }
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExW((folder.Path() / temporaryName).c_str(), FinalPath().c_str(), flags)) {
        const int code = ErrnoFromWindows(GetLastError());
        Discard();
        return Failed(error, code);
    }
    cleanup::Unregister(slot);
    slot = -1;
    open = false;
    finished = false;
    return true;
}

#else

bool AtomicFile::Create(const SafeFolder& in, const NativeName& name, OutputError* error) {
    Discard();
    folder = in;
    finalName = name;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        NativeName candidate = RandomTemporaryName();
        const int file = openat(folder.Descriptor(), candidate.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0) {
            if (errno == EEXIST) continue;
            return Failed(error, errno);
        }
        fd = file;
        temporaryName = candidate;
        break;
    }
    if (temporaryName.empty()) return Failed(error, EEXIST, "no free temporary name");
    open = true;
    slot = cleanup::Register(folder, temporaryName);
    size = flushed = 0;
    return true;
}

bool AtomicFile::WriteOut(uint64_t offset, const uint8_t* data, size_t count, OutputError* error) {
    return WriteAllAt(fd, offset, data, count, error);
}

bool AtomicFile::ReadAt(uint64_t offset, void* data, size_t count, OutputError* error) {
    if (!open || finished) return Failed(error, EBADF);
    if (!Flush(error)) return false;
    return ReadAllAt(fd, offset, data, count, "the temporary file is shorter than written", error);
}

bool AtomicFile::CloseFile(OutputError* error) {
    if (fd < 0) return true;
    // A file system may report a failed write only when the file is closed.
    const bool ok = close(fd) == 0;
    fd = -1;
    return ok || Failed(error, errno);
}

void AtomicFile::RemoveTemporary() {
    unlinkat(folder.Descriptor(), temporaryName.c_str(), 0);
}

bool AtomicFile::Finish(OutputError* error) {
    if (!open) return Failed(error, EINVAL, "no file to finish");
    if (finished) return true;
    if (!Flush(error) || !GiveAccess(error) || !CloseFile(error)) {
        Discard();
        return false;
    }
    finished = true;
    return true;
}

bool AtomicFile::GiveAccess(OutputError* error) {
    mode_t mode = NewFileMode();
    if (kept) {
        mode = mode_t(kept->mode & 0777);
        struct stat info;
        if (fchown(fd, uid_t(-1), gid_t(kept->group)) != 0 &&
            (fstat(fd, &info) != 0 || info.st_gid != gid_t(kept->group))) {
            // Not a group of the user's: it cannot be kept, and its bits
            // must not pass to the group the file has instead.
            mode &= ~mode_t(S_IRWXG);
        }
    }
    return fchmod(fd, mode) == 0 || Failed(error, errno);
}

bool AccessOfFile(const std::filesystem::path& path, FileAccess* access) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    access->mode = uint32_t(info.st_mode & 0777);
    access->group = uint32_t(info.st_gid);
    return true;
}

std::filesystem::path AtomicFile::TemporaryPath() const {
#ifdef __linux__
    const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(folder.Descriptor());
    struct stat info;
    if (stat(viaDescriptor.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return std::filesystem::path(viaDescriptor) / temporaryName;
#endif
    return folder.Path() / temporaryName;
}

bool AtomicFile::Commit(bool replace, OutputError* error) {
    if (!Finish(error)) return false;
    // Nothing takes its name once a stop was requested, however complete: an
    // interrupt that came while a finished file was being checked still
    // leaves what stood under the name as it was.
    if (cleanup::StopRequested()) {
        Discard();
        return Failed(error, EINTR, "interrupted");
    }
    const int dir = folder.Descriptor();
    const char* from = temporaryName.c_str();
    const char* to = finalName.c_str();
    int code = 0;
    if (replace) {
        if (renameat(dir, from, dir, to) != 0) code = errno;
    } else {
        code = PlaceIfFree(dir, from, to);
    }
    if (code != 0) {
        Discard();
        return Failed(error, code);
    }
    cleanup::Unregister(slot);
    slot = -1;
    open = false;
    finished = false;
    return true;
}

#endif

bool AtomicFile::Write(const void* data, size_t count, OutputError* error) {
    if (!open || finished) return Failed(error, EBADF);
    if (cleanup::StopRequested()) return Failed(error, EINTR, "interrupted");
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (buffer.size() + count > kBufferBytes) {
        if (!Flush(error)) return false;
        if (count >= kBufferBytes) {
            if (!WriteOut(flushed, bytes, count, error)) return false;
            flushed += count;
            size += count;
            return true;
        }
    }
    buffer.insert(buffer.end(), bytes, bytes + count);
    size += count;
    return true;
}

bool AtomicFile::Flush(OutputError* error) {
    if (buffer.empty()) return true;
    if (!WriteOut(flushed, buffer.data(), buffer.size(), error)) return false;
    flushed += buffer.size();
    buffer.clear();
    return true;
}

bool AtomicFile::WriteAt(uint64_t offset, const void* data, size_t count, OutputError* error) {
    if (!open || finished) return Failed(error, EBADF);
    if (offset + count > size) return Failed(error, EINVAL, "write beyond the end of the file");
    return Flush(error) && WriteOut(offset, static_cast<const uint8_t*>(data), count, error);
}

void AtomicFile::Discard() {
    if (!open) return;
    CloseFile(nullptr);
    RemoveTemporary();
    cleanup::Unregister(slot);
    slot = -1;
    open = false;
    finished = false;
    buffer.clear();
    buffer.shrink_to_fit();
}

}  // namespace duv
