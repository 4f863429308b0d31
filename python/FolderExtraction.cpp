/*
 * Extracts members into a folder for Python and reports output errors as ModuleErrors with a code
 * and path. Both entry points open the root once, then for each member let Place check the name,
 * make the folders and inspect the target. A file member is then decoded into a new MemberFile,
 * which Finish commits or discards. The targets passed in must come from FolderTargets for the
 * same session and name encoding, since Place applies them by member index.
 */
#include "python/FolderExtraction.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>

#include "output/SafeFolder.h"
#include "python/ModuleError.h"
#include "session/MemberFile.h"
#include "text/MemberPlacement.h"
#include "text/NativePath.h"

namespace duv::python {
namespace fs = std::filesystem;
namespace {

// Being noreturn, it lets OpenFolders end on this call without returning a value.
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
    // A link on the way counts as an unsafe name, not as a failure of the disk, so Python sees a
    // different exception for it.
    if (error.code == ELOOP)
        throw ModuleError(ErrorKind::UnsafeName,
                          "refused: " + where.string() + " is a symbolic link");
    if (error.code == ENOTDIR)
        throw ModuleError(ErrorKind::OsError, "a file stands where a folder must be", ENOTDIR,
                          where.string());
    ThrowOutput(error, where);
}

// Where a member goes below root: its folders made, the target checked.
struct Placed {
    bool folderEntry = false;
    // The folder to hold the file, or the entry's own folder. Create is given this same object, so
    // the file is made in the folder that was checked.
    SafeFolder at;
    NativeName fileName;
    fs::path target;  // for a folder entry, the folder
};

// A refused name throws before any folder is made below root. A clash at the target throws later,
// and the folders made on the way stay.
Placed Place(SharedArchive& session, int32_t index, const SafeFolder& root, const NameCodec& codec,
             const MemberTargets& targets, bool overwrite) {
    if (index < 0 || size_t(index) >= session.Count())
        throw ModuleError(ErrorKind::Value, "member index out of range");
    const EntryInfo& entry = session.Info(size_t(index));
    const std::vector<CodePoints> components = codec.Split(session.Name(size_t(index)));
    MemberPlacement safe = PlaceMember(components);
    if (!safe.ok) throw ModuleError(ErrorKind::UnsafeName, "refused: " + safe.reason);
    // Only a name that passed the rule is renamed, and everything below works on the renamed
    // components.
    targets.Apply(index, &safe);
    Placed placed;
    placed.folderEntry = safe.FolderEntry(entry.size);
    // For a file "a/b/c.txt" the first two components are opened as folders and the last becomes
    // the file name.
    const size_t folders = safe.Folders(entry.size);
    placed.at = OpenFolders(root, safe.components, folders);
    if (placed.folderEntry) {
        placed.target = placed.at.Path();
        return placed;
    }
    placed.fileName = NativeComponent(safe.components.back());
    placed.target = placed.at.Path() / placed.fileName;
    EntryKind kind = EntryKind::Missing;
    OutputError error;
    if (!placed.at.Kind(placed.fileName, &kind, &error)) ThrowOutput(error, placed.target);
    // Refused even when overwrite is true.
    if (kind == EntryKind::Folder)
        throw ModuleError(ErrorKind::OsError, "a folder stands there", EISDIR,
                          placed.target.string());
    // Tested here to fail before any decoding; Commit decides again in Finish, as a file may
    // appear in the meantime.
    if (kind != EntryKind::Missing && !overwrite)
        throw ModuleError(ErrorKind::FileExists, "File exists (give overwrite=True to replace it)",
                          EEXIST, placed.target.string());
    return placed;
}

SafeFolder OpenRoot(const fs::path& folder) {
    SafeFolder root;
    OutputError error;
    if (!SafeFolder::Open(folder, true, &root, &error)) ThrowOutput(error, folder);
    return root;
}

// The member's file, once it decoded (failure null) or not.
void Finish(MemberFile& file, const Placed& placed, bool overwrite, std::exception_ptr failure) {
    if (failure) {
        file.Discard();
        try {
            std::rethrow_exception(failure);
        } catch (const ModuleError& e) {
            // An OsError while the file has an error on record is taken as a failed write and
            // reported with the file's own code and the target path. Other failures pass on
            // unchanged.
            if (e.kind == ErrorKind::OsError && file.LastError().code != 0)
                ThrowOutput(file.LastError(), placed.target);
            throw;
        }
    }
    OutputError error;
    if (!file.Commit(overwrite, &error)) {
        if (error.code == EEXIST)
            throw ModuleError(ErrorKind::FileExists,
                              "File exists (give overwrite=True to replace it)", EEXIST,
                              placed.target.string());
        ThrowOutput(error, placed.target);
    }
}

}  // namespace

// Names go through the same Split and PlaceMember as in Place, so the renames fit the components
// they are applied to.
MemberTargets FolderTargets(const SharedArchive& session, const NameCodec& codec) {
    return MemberTargets(
        int32_t(session.Count()),
        [&](int32_t i) { return PlaceMember(codec.Split(session.Name(size_t(i)))); },
        [&](int32_t i) { return session.Info(size_t(i)).size; });
}

fs::path ExtractToFolder(SharedArchive& session, int32_t index, const fs::path& folder,
                         const NameCodec& codec, const MemberTargets& targets, bool overwrite) {
    const SafeFolder root = OpenRoot(folder);
    const Placed placed = Place(session, index, root, codec, targets, overwrite);
    if (placed.folderEntry) return placed.target;
    MemberFile file;
    OutputError error;
    if (!file.Create(placed.at, placed.fileName, &error)) ThrowOutput(error, placed.target);
    std::exception_ptr failure;
    try {
        session.Extract(index, &file);
    } catch (const ModuleError&) {
        // Kept instead of let through, so that Finish can discard the file and see whether writing
        // to it was the cause.
        failure = std::current_exception();
    }
    Finish(file, placed, overwrite, failure);
    return placed.target;
}

void ExtractAllToFolder(SharedArchive& session, const std::vector<int32_t>& members,
                        const fs::path& folder, const NameCodec& codec,
                        const MemberTargets& targets, bool overwrite) {
    const SafeFolder root = OpenRoot(folder);
    std::optional<Placed> placed;
    std::unique_ptr<MemberFile> file;
    std::exception_ptr first;
    session.ExtractEach(
        members,
        [&](int32_t index) -> Stream* {
            // The second callback tells by file whether there is something to finish, so no
            // earlier member's file may remain if Place throws.
            file.reset();
            placed.emplace(Place(session, index, root, codec, targets, overwrite));
            // With no stream there is nothing to decode, and file stays null, so the second
            // callback only has a failure to look at.
            if (placed->folderEntry) return nullptr;
            file = std::make_unique<MemberFile>();
            OutputError error;
            if (!file->Create(placed->at, placed->fileName, &error))
                ThrowOutput(error, placed->target);
            // Ownership stays here; the pointer holds until the second callback resets file.
            return file.get();
        },
        [&](int32_t, std::exception_ptr failure) {
            try {
                if (file != nullptr) {
                    Finish(*file, *placed, overwrite, failure);
                } else if (failure) {
                    std::rethrow_exception(failure);
                }
            } catch (const ModuleError&) {
                // Takes a failure of decoding as well as one of Commit. It is stored so that the
                // callback can return false, which ends the run, and is thrown once ExtractEach
                // has returned.
                first = std::current_exception();
            }
            file.reset();
            placed.reset();
            return first == nullptr;
        });
    if (first) std::rethrow_exception(first);
}

}  // namespace duv::python
