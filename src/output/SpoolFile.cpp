/*
 * Keeps a growing run of bytes in a scratch file with a memory buffer in front of it. Create must
 * succeed first. Write appends to the buffer, Flush moves the buffer to the end of the file
 * through WriteOut, and ReadAt flushes before reading, so the file alone can answer. Between
 * successful calls, size equals flushed plus the bytes in the buffer. One lock guards all three,
 * so reads from several threads take turns.
 */
#include "output/SpoolFile.h"

#include <cerrno>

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

}  // namespace

#ifdef _WIN32

SpoolFile::~SpoolFile() {
    if (handle) CloseHandle(handle);
}

bool SpoolFile::IsOpen() const {
    return handle != nullptr;
}

bool SpoolFile::Create(const SafeFolder& folder, OutputError* error) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // No sharing: nothing else opens it while it exists, and it is gone
        // when the handle is closed, by the process or by the system.
        HANDLE file = CreateFileW((folder.Path() / RandomTemporaryName()).c_str(),
                                  GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            return Failed(error, ErrnoFromWindows(code));
        }
        // Stored only on success, so IsOpen stays false after a failed Create.
        handle = file;
        return true;
    }
    return Failed(error, EEXIST, "no free temporary name");
}

bool SpoolFile::WriteOut(uint64_t offset, const uint8_t* data, size_t count,
                         OutputError* error) const {
    return WriteAllAt(handle, offset, data, count, error);
}

bool SpoolFile::ReadAt(uint64_t offset, void* data, size_t count, OutputError* error) const {
    if (!handle) return Failed(error, EBADF);
    std::lock_guard<std::mutex> hold(lock);
    if (offset > size || count > size - offset)
        return Failed(error, EINVAL, "a read beyond the end of the spool");
    if (!Flush(error)) return false;
    return ReadAllAt(handle, offset, data, count, "the spool file is shorter than written", error);
}

#else

SpoolFile::~SpoolFile() {
    if (fd >= 0) close(fd);
}

bool SpoolFile::IsOpen() const {
    return fd >= 0;
}

bool SpoolFile::Create(const SafeFolder& folder, OutputError* error) {
#ifdef O_TMPFILE
    // O_EXCL beside O_TMPFILE keeps the file from being given a name later with linkat.
    fd = openat(folder.Descriptor(), ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return true;
    // Kernels and file systems without it say so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return Failed(error, errno);
#endif
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const NativeName name = RandomTemporaryName();
        const int file = openat(folder.Descriptor(), name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0) {
            if (errno == EEXIST) continue;
            return Failed(error, errno);
        }
        // The open descriptor keeps the file alive once its name is gone. If the name cannot be
        // removed, the file is given up, since it would not be private to this object.
        if (unlinkat(folder.Descriptor(), name.c_str(), 0) != 0) {
            const int code = errno;
            close(file);
            return Failed(error, code);
        }
        fd = file;
        return true;
    }
    return Failed(error, EEXIST, "no free temporary name");
}

bool SpoolFile::WriteOut(uint64_t offset, const uint8_t* data, size_t count,
                         OutputError* error) const {
    return WriteAllAt(fd, offset, data, count, error);
}

bool SpoolFile::ReadAt(uint64_t offset, void* data, size_t count, OutputError* error) const {
    if (fd < 0) return Failed(error, EBADF);
    std::lock_guard<std::mutex> hold(lock);
    // Subtracting from size avoids a sum that could wrap round. With size 100 and offset 90, a
    // count of 10 passes and 11 is refused.
    if (offset > size || count > size - offset)
        return Failed(error, EINVAL, "a read beyond the end of the spool");
    // The wanted bytes may still be in the buffer. Flushing is a write, so after a requested stop
    // a read fails with EINTR if anything is buffered.
    if (!Flush(error)) return false;
    return ReadAllAt(fd, offset, data, count, "the spool file is shorter than written", error);
}

#endif

bool SpoolFile::Write(const void* data, size_t count, OutputError* error) {
    if (!IsOpen()) return Failed(error, EBADF);
    // Tested here too, because a write that only fills the buffer never reaches the test in
    // WriteAllAt.
    if (cleanup::StopRequested()) return Failed(error, EINTR, "interrupted");
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> hold(lock);
    // With 200,000 bytes buffered, 100,000 more would pass the limit of 262,144: the first are
    // flushed to the file and the new ones start the next buffer.
    if (buffer.size() + count > kBufferBytes) {
        if (!Flush(error)) return false;
        // A block this large skips the buffer. Order is kept because the flush above has just
        // emptied it, so flushed is the right offset.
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

uint64_t SpoolFile::Size() const {
    std::lock_guard<std::mutex> hold(lock);
    return size;
}

// Called with the lock held.
bool SpoolFile::Flush(OutputError* error) const {
    if (buffer.empty()) return true;
    // On failure the buffer and flushed stay as they were, so a later flush writes the same bytes
    // at the same offset again.
    if (!WriteOut(flushed, buffer.data(), buffer.size(), error)) return false;
    flushed += buffer.size();
    buffer.clear();
    return true;
}

}  // namespace duv
