#include "python/FolderExtraction.h"

#include <cerrno>

#include "output/SafeFolder.h"
#include "output/SafePath.h"
#include "python/ModuleError.h"
#include "tool/MemberFile.h"
#include "tool/NativePath.h"

namespace duv::python {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void ThrowOutput(const OutputError& error, const fs::path& path) {
    throw ModuleError(ErrorKind::OsError, error.text, static_cast<uint32_t>(error.code),
                      path.string());
}

// Opens the folders of the first count components below root, making those
// that are missing.
SafeFolder OpenFolders(const SafeFolder& root, const std::vector<CodePoints>& components,
                       size_t count) {
    std::vector<NativeName> names;
    for (size_t i = 0; i < count; ++i) names.push_back(NativeComponent(components[i]));
    SafeFolder at;
    fs::path where;
    OutputError error;
    if (root.Descend(names, true, &at, &where, &error)) return at;
    if (error.code == ELOOP)
        throw ModuleError(ErrorKind::UnsafeName,
                          "refused: " + where.string() + " is a symbolic link");
    if (error.code == ENOTDIR)
        throw ModuleError(ErrorKind::OsError, "a file stands where a folder must be", ENOTDIR,
                          where.string());
    ThrowOutput(error, where);
}

}  // namespace

fs::path ExtractToFolder(ReaderSession& session, int32_t index, const fs::path& folder,
                         const NameCodec& codec, bool overwrite) {
    if (index < 0 || size_t(index) >= session.Count())
        throw ModuleError(ErrorKind::Value, "member index out of range");
    const EntryInfo& entry = session.Info(size_t(index));
    const std::vector<CodePoints> components = codec.Split(session.Name(size_t(index)));
    SafePath safe = MakeSafePath(components);
    if (!safe.ok) throw ModuleError(ErrorKind::UnsafeName, "refused: " + safe.reason);
    // A name that ends in a separator and holds nothing is a folder entry.
    const bool folderEntry = components.back().empty() && entry.size == 0;

    SafeFolder root;
    OutputError error;
    if (!SafeFolder::Open(folder, true, &root, &error)) ThrowOutput(error, folder);
    const size_t folders = safe.components.size() - (folderEntry ? 0 : 1);
    SafeFolder at = OpenFolders(root, safe.components, folders);
    if (folderEntry) return at.Path();

    const NativeName fileName = NativeComponent(safe.components.back());
    const fs::path target = at.Path() / fileName;
    EntryKind kind = EntryKind::Missing;
    if (!at.Kind(fileName, &kind, &error)) ThrowOutput(error, target);
    if (kind == EntryKind::Folder)
        throw ModuleError(ErrorKind::OsError, "a folder stands there", EISDIR, target.string());
    if (kind != EntryKind::Missing && !overwrite)
        throw ModuleError(ErrorKind::FileExists, "File exists", EEXIST, target.string());

    MemberFile file;
    if (!file.Create(at, fileName, &error)) ThrowOutput(error, target);
    try {
        session.Extract(index, &file, true);
    } catch (const ModuleError& e) {
        file.Discard();
        if (e.kind == ErrorKind::OsError && file.LastError().code != 0)
            ThrowOutput(file.LastError(), target);
        throw;
    }
    if (!file.Commit(overwrite, &error)) {
        if (error.code == EEXIST)
            throw ModuleError(ErrorKind::FileExists, "File exists", EEXIST, target.string());
        ThrowOutput(error, target);
    }
    return target;
}

}  // namespace duv::python
