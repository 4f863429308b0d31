/*
 * Holds an opened folder as shared state and reaches what is below it from there. Open makes the
 * first state from a path, Child derives another from an open folder and one name, and Descend
 * chains Child calls. Copies of a SafeFolder share one state, whose handle or descriptor is closed
 * when its last owner goes. Child, Kind, Path and Descriptor use the state without testing it, so
 * the folder must have been opened first.
 */
#include "output/SafeFolder.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "output/WindowsErrors.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duv {
namespace fs = std::filesystem;

#ifdef _WIN32

// The handle pins the folder (no delete sharing: it cannot be renamed or
// removed); the parent is kept so that the whole chain down from the root
// stays pinned.
struct SafeFolder::State {
    fs::path path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::shared_ptr<const State> parent;
    // The body runs before parent is released, so a folder's own handle is closed ahead of those
    // above it.
    ~State() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

namespace {

// Opens path as a folder that is no reparse point, or fails.
HANDLE PinFolder(const fs::path& path, OutputError* error) {
    // Backup semantics are required to open a directory at all, and the reparse flag opens a link
    // itself instead of its target. The checks below ask the handle, not the path, so they
    // describe the very object that is pinned.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed(error, ErrnoFromWindows(GetLastError()));
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION info;
    int code = 0;
    if (!GetFileInformationByHandle(handle, &info))
        code = ErrnoFromWindows(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        code = ELOOP;
    else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        code = ENOTDIR;
    if (code != 0) {
        CloseHandle(handle);
        if (code == ELOOP)
            Failed(error, code, "is a link or junction");
        else
            Failed(error, code);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

bool SafeFolder::Open(const fs::path& path, bool create, SafeFolder* folder, OutputError* error) {
    std::error_code ec;
    // An error here is not tested: canonical sets ec anew and fails if the folder is still
    // missing.
    if (create) fs::create_directories(path, ec);
    // The named folder may itself be a link: the user chose it. Resolve it
    // once and pin what it resolves to.
    fs::path real = fs::canonical(path, ec);
    if (ec) return Failed(error, ec.value() ? ec.value() : ENOENT);
    HANDLE handle = PinFolder(real, error);
    if (handle == INVALID_HANDLE_VALUE) return false;
    auto state = std::make_shared<State>();
    state->path = real.make_preferred();
    state->handle = handle;
    folder->state = std::move(state);
    return true;
}

bool SafeFolder::Child(const NativeName& name, bool create, SafeFolder* child,
                       OutputError* error) const {
    const fs::path path = state->path / name;
    // This lookup only decides whether to create the folder; PinFolder has the last word on what
    // stands there.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && create) {
        // ERROR_ALREADY_EXISTS means the name appeared after the lookup. PinFolder then judges it,
        // with ENOTDIR if it is a file.
        if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return Failed(error, ErrnoFromWindows(GetLastError()));
    }
    HANDLE handle = PinFolder(path, error);
    if (handle == INVALID_HANDLE_VALUE) return false;
    auto next = std::make_shared<State>();
    next->path = path;
    next->handle = handle;
    next->parent = state;
    child->state = std::move(next);
    return true;
}

bool SafeFolder::Kind(const NativeName& name, EntryKind* kind, OutputError* error) const {
    const DWORD attributes = GetFileAttributesW((state->path / name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        // Only a missing last component counts as a free name. ERROR_PATH_NOT_FOUND, a missing
        // folder on the way, is reported as an error.
        if (code == ERROR_FILE_NOT_FOUND) {
            *kind = EntryKind::Missing;
            return true;
        }
        return Failed(error, ErrnoFromWindows(code));
    }
    // Tested before the directory attribute, because a junction carries both and would otherwise
    // pass for a folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        *kind = EntryKind::Link;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        *kind = EntryKind::Folder;
    else
        *kind = EntryKind::File;
    return true;
}

#else

struct SafeFolder::State {
    fs::path path;
    int fd = -1;
    ~State() {
        if (fd >= 0) close(fd);
    }
};

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

// The descriptor is only lent: State closes it, so it is valid while some SafeFolder still shares
// that state.
int SafeFolder::Descriptor() const {
    return state->fd;
}

bool SafeFolder::Open(const fs::path& path, bool create, SafeFolder* folder, OutputError* error) {
    std::error_code ec;
    if (create) fs::create_directories(path, ec);
    // The named folder may be reached through links: the user chose it.
    const int fd = open(path.c_str(), kFolderFlags);
    if (fd < 0) return Failed(error, errno);
    auto state = std::make_shared<State>();
    state->path = path;
    state->fd = fd;
    folder->state = std::move(state);
    return true;
}

bool SafeFolder::Child(const NativeName& name, bool create, SafeFolder* child,
                       OutputError* error) const {
    int fd = openat(state->fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means someone else made the name after the first openat. The second one applies
        // the same flags to it, so a link put there is still refused.
        if (mkdirat(state->fd, name.c_str(), 0777) != 0 && errno != EEXIST)
            return Failed(error, errno);
        fd = openat(state->fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    }
    if (fd < 0) {
        // Saved because fstatat may change errno. With O_DIRECTORY and O_NOFOLLOW together, Linux
        // reports a link as ENOTDIR, just like a plain file, so the entry is examined again to
        // tell the two apart.
        const int code = errno;
        struct stat info;
        if (fstatat(state->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode))
            return Failed(error, ELOOP, "is a symbolic link");
        return Failed(error, code);
    }
    auto next = std::make_shared<State>();
    next->path = state->path / name;
    next->fd = fd;
    child->state = std::move(next);
    return true;
}

bool SafeFolder::Kind(const NativeName& name, EntryKind* kind, OutputError* error) const {
    struct stat info;
    if (fstatat(state->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return Failed(error, errno);
        *kind = EntryKind::Missing;
        return true;
    }
    if (S_ISLNK(info.st_mode))
        *kind = EntryKind::Link;
    else if (S_ISDIR(info.st_mode))
        *kind = EntryKind::Folder;
    else if (S_ISREG(info.st_mode))
        *kind = EntryKind::File;
    else
        *kind = EntryKind::Other;
    return true;
}

#endif

bool SafeFolder::Descend(const std::vector<NativeName>& names, bool create, SafeFolder* last,
                         fs::path* where, OutputError* error) const {
    // Starts as a copy sharing this folder's state, so empty names simply yield this folder. For
    // the names a and b, a is opened from here and b from a. On failure last is left untouched,
    // and folders already created stay.
    SafeFolder at = *this;
    for (const NativeName& name : names) {
        SafeFolder next;
        if (!at.Child(name, create, &next, error)) {
            *where = at.Path() / name;
            return false;
        }
        // Lets go of the folder just left. On Windows the new state keeps it pinned through
        // parent; elsewhere its descriptor is closed unless another SafeFolder shares it.
        at = std::move(next);
    }
    *last = std::move(at);
    return true;
}

const fs::path& SafeFolder::Path() const {
    return state->path;
}

}  // namespace duv
