#include "python/ArchiveSource.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "python/ModuleError.h"
#include "tool/NativePath.h"

namespace duv::python {
namespace fs = std::filesystem;

ArchiveSource ArchiveSource::FromPath(const fs::path& path) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status))
        throw ModuleError(ErrorKind::OsError, "No such file or directory", ENOENT, path.string());
    if (fs::is_directory(status))
        throw ModuleError(ErrorKind::OsError, "Is a directory", EISDIR, path.string());
    ArchiveSource source;
    source.path = path;
    return source;
}

ArchiveSource ArchiveSource::FromBytes(const std::string& bytes) {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string pattern = (folder / "gca-python-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw ModuleError(ErrorKind::OsError, "cannot create a temporary file", errno);
    ArchiveSource source;
    source.path = pattern;
    source.temporary = true;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = errno ? errno : EIO;
            close(fd);
            throw ModuleError(ErrorKind::OsError, "cannot write a temporary file", code);
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        throw ModuleError(ErrorKind::OsError, "cannot write a temporary file", errno);
    return source;
}

ArchiveSource::~ArchiveSource() {
    if (temporary) {
        std::error_code ec;
        fs::remove(path, ec);
    }
}

ArchiveSource::ArchiveSource(ArchiveSource&& other) noexcept
    : path(std::move(other.path)), temporary(other.temporary) {
    other.temporary = false;
}

ArchiveSource& ArchiveSource::operator=(ArchiveSource&& other) noexcept {
    if (this != &other) {
        if (temporary) {
            std::error_code ec;
            fs::remove(path, ec);
        }
        path = std::move(other.path);
        temporary = other.temporary;
        other.temporary = false;
    }
    return *this;
}

ByteString ArchiveSource::ReaderPath() const {
    return LibraryPath(path);
}

}  // namespace duv::python
