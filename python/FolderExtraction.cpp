#include "python/FolderExtraction.h"

#include <cerrno>
#include <system_error>

#include "python/ModuleError.h"
#include "tool/AtomicFile.h"
#include "tool/ExtractTarget.h"

namespace duv::python {
namespace fs = std::filesystem;

fs::path ExtractToFolder(ReaderSession& session, int32_t index, const fs::path& folder,
                         const NameCodec& codec, bool overwrite) {
    const MemberEntry& entry = session.Entries().at(static_cast<size_t>(index));
    ExtractTarget target = ResolveExtractTarget(folder, codec.Split(entry.rawName), entry.size);
    if (!target.ok) throw ModuleError(ErrorKind::UnsafeName, "refused: " + target.reason);
    std::string error;
    if (!CreateTargetFolders(folder, target, &error)) {
        bool refused = error.rfind("refused: ", 0) == 0;
        throw ModuleError(refused ? ErrorKind::UnsafeName : ErrorKind::OsError, error, EIO);
    }
    if (target.folderEntry) return target.path;
    std::error_code ec;
    if (!overwrite && fs::symlink_status(target.path, ec).type() != fs::file_type::not_found)
        throw ModuleError(ErrorKind::FileExists, "File exists", EEXIST, target.path.string());

    AtomicFile file;
    if (!file.Create(target.path, &error))
        throw ModuleError(ErrorKind::OsError, "cannot create a file: " + error, EIO,
                          target.path.parent_path().string());
    session.Extract(index, &file, true);  // the file is discarded if this throws
    if (!file.Commit(overwrite, &error)) {
        if (error == "file exists")
            throw ModuleError(ErrorKind::FileExists, "File exists", EEXIST, target.path.string());
        throw ModuleError(ErrorKind::OsError, "cannot write the file: " + error, EIO,
                          target.path.string());
    }
    return target.path;
}

}  // namespace duv::python
