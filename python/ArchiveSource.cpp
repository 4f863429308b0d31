/*
 * Opens an archive file as a ByteSource and reports failure as an OsError with an errno and the
 * path, for Python to raise.
 */
#include "python/ArchiveSource.h"

#include <cerrno>
#include <system_error>

#include "python/ModuleError.h"
#include "text/NativePath.h"

namespace duv::python {
namespace fs = std::filesystem;

std::shared_ptr<const ByteSource> OpenFileSource(const fs::path& path) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status))
        throw ModuleError(ErrorKind::OsError, "No such file or directory", ENOENT, path.string());
    if (fs::is_directory(status))
        throw ModuleError(ErrorKind::OsError, "Is a directory", EISDIR, path.string());
    // A null result carries no reason, so EACCES stands for whatever failure the two checks above
    // did not catch.
    std::shared_ptr<const ByteSource> source = FileByteSource::Open(LibraryPath(path));
    if (source == nullptr)
        throw ModuleError(ErrorKind::OsError, "cannot open the archive", EACCES, path.string());
    return source;
}

}  // namespace duv::python
