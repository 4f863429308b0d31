/*
 * Writes members below one root folder. Create opens the root and has to come first, because
 * WriteMember starts each walk from that folder. The walk goes down one component at a time
 * through OpenFolders, then the last component is written as a file. Results come back as Written,
 * Kept or Failed, with a message for failures.
 */
#include "host/OutputFolder.h"

#include <cerrno>

#include "output/AtomicFile.h"
#include "output/SystemPath.h"
#include "text/NativePath.h"
#include "text/TerminalText.h"

namespace duv {
namespace {

std::string Describe(const OutputError& error) {
    if (error.code == ELOOP) return error.text + "; nothing is written through it";
    return error.text;
}

}  // namespace

OutputFolder::OutputFolder(std::string root, bool overwrite)
    : root(std::move(root)), overwrite(overwrite) {}

bool OutputFolder::Create(std::string* error) {
    OutputError problem;
    if (SafeFolder::Open(PathFromSystemBytes(root), true, &folder, &problem)) return true;
    *error = problem.text;
    return false;
}

std::string OutputFolder::Show(const MemberPath& path) const {
    std::string shown = EscapeForTerminal(DecodeUtf8(root));
    for (const CodePoints& part : path.components) shown += "/" + EscapeForTerminal(part);
    return shown;
}

bool OutputFolder::OpenFolders(const MemberPath& path, size_t count, SafeFolder* at,
                               OutputError* error, std::string* where) const {
    *at = folder;
    for (size_t i = 0; i < count; ++i) {
        SafeFolder next;
        if (!at->Child(NativeComponent(path.components[i]), true, &next, error)) {
            // Names the path up to the component that failed: for a/b/c failing at i = 1, the root
            // followed by a/b.
            MemberPath shown = path;
            shown.components.resize(i + 1);
            *where = Show(shown);
            return false;
        }
        *at = std::move(next);
    }
    return true;
}

OutputFolder::Outcome OutputFolder::WriteMember(const MemberPath& path, const uint8_t* bytes,
                                                size_t count, std::string* error, bool* fatal) {
    *fatal = false;
    // Refused before any folder is made; fatal stays false, so only this member fails.
    if (!path.ok || path.components.empty()) {
        *error = "name not allowed";
        return Outcome::Failed;
    }
    // The byte count helps decide how many leading components are folders.
    const size_t folders = path.Folders(count);
    SafeFolder at;
    OutputError problem;
    std::string where;
    if (!OpenFolders(path, folders, &at, &problem, &where)) {
        *error = "cannot make folder " + where + ": " + Describe(problem);
        *fatal = IsFatalWriteError(problem.code);
        return Outcome::Failed;
    }
    if (path.FolderEntry(count)) return Outcome::Written;

    const NativeName name = NativeComponent(path.components[folders]);
    EntryKind kind = EntryKind::Missing;
    AtomicFile file;
    bool done = at.Kind(name, &kind, &problem);
    // If Kind itself fails, done is false: both checks and the write are skipped, and problem is
    // reported at the end.
    if (done && kind == EntryKind::Folder) {
        *error = "a folder stands at " + Show(path);
        return Outcome::Failed;
    }
    if (done && kind != EntryKind::Missing && !overwrite) return Outcome::Kept;
    done = done && file.Create(at, name, &problem) && file.Write(bytes, count, &problem) &&
           file.Commit(overwrite, &problem);
    if (done) return Outcome::Written;
    // A file that appears after the Kind check can still surface here as EEXIST, which counts as
    // kept, not failed.
    if (problem.code == EEXIST) return Outcome::Kept;
    *error = "cannot write " + Show(path) + ": " + problem.text;
    *fatal = IsFatalWriteError(problem.code);
    return Outcome::Failed;
}

}  // namespace duv
