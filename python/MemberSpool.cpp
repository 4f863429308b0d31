/*
 * Collects member bytes one after another in a SpoolFile and hands back where they landed as
 * (offset, length). Append takes bytes from memory and AppendFile copies a file in pieces; both
 * hold the same lock and go through Write. Failures leave through Refuse as a ModuleError carrying
 * the errno value and, where known, the path.
 */
#include "python/MemberSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "output/SafeFolder.h"
#include "python/ModuleError.h"

namespace duv::python {
namespace fs = std::filesystem;

namespace {

constexpr size_t kPiece = size_t(1) << 20;

// An empty text means the system's own message for code; a given text replaces the message while
// code still travels along, as with EINVAL for "not a regular file".
[[noreturn]] void Refuse(int code, const std::string& text, const fs::path& path) {
    throw ModuleError(ErrorKind::OsError, text.empty() ? std::strerror(code) : text,
                      static_cast<uint32_t>(code), path.string());
}

// Closes the descriptor however the copy ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

MemberSpool::MemberSpool(const fs::path& folder) : file(std::make_shared<SpoolFile>()) {
    SafeFolder opened;
    OutputError error;
    if (!SafeFolder::Open(folder, false, &opened, &error) || !file->Create(opened, &error))
        Refuse(error.code, error.text, folder);
}

void MemberSpool::Write(const void* bytes, size_t count, const fs::path& source) {
    OutputError error;
    if (!file->Write(bytes, count, &error)) Refuse(error.code, error.text, source);
}

// The start is read under the lock, before the write, or another thread's bytes could move the end
// in between.
std::pair<uint64_t, uint64_t> MemberSpool::Append(const void* bytes, size_t count) {
    std::lock_guard<std::mutex> hold(lock);
    const uint64_t start = file->Size();
    Write(bytes, count, {});
    return {start, count};
}

std::pair<uint64_t, uint64_t> MemberSpool::AppendFile(const fs::path& path) {
    // Without blocking, so a FIFO under the name never waits for a writer;
    // only a regular file is read, as gca create reads them.
    Descriptor source{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (source.fd < 0) Refuse(errno, {}, path);
    struct stat status {};
    if (fstat(source.fd, &status) != 0) Refuse(errno, {}, path);
    if (!S_ISREG(status.st_mode)) Refuse(EINVAL, "not a regular file", path);
    // Held for the whole copy, since another member's bytes between two pieces would break the
    // single range returned. Opening and checking the file come before it, so they hold up no
    // other thread.
    std::lock_guard<std::mutex> hold(lock);
    const uint64_t start = file->Size();
    std::vector<char> piece(kPiece);
    for (;;) {
        const ssize_t got = read(source.fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Refuse(errno, {}, path);
        if (got == 0) break;
        Write(piece.data(), size_t(got), path);
    }
    // The length is what was copied, not the size fstat gave, so a file that grows or shrinks
    // meanwhile still gets a matching range.
    return {start, file->Size() - start};
}

}  // namespace duv::python
