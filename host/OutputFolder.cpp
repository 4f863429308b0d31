#include "host/OutputFolder.h"

#include <cerrno>

#include "output/AtomicFile.h"
#include "output/SystemPath.h"
#include "text/TerminalText.h"

namespace duv {
namespace {

// On POSIX the file names are the member's own bytes; on Windows they go
// through UTF-16 from the decoded text, so that under any ANSI code page the
// 0x5C second byte of a character never turns into a separator.
NativeName NativeComponent(const MemberPath& path, size_t i) {
#if defined(_WIN32)
    std::wstring wide;
    for (char32_t c : path.components[i]) {
        if (c >= 0x10000) {
            c -= 0x10000;
            wide.push_back(wchar_t(0xD800 + (c >> 10)));
            wide.push_back(wchar_t(0xDC00 + (c & 0x3FF)));
        } else {
            wide.push_back(wchar_t(c));
        }
    }
    return wide;
#else
    return path.stored[i];
#endif
}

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
        if (!at->Child(NativeComponent(path, i), true, &next, error)) {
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
    if (!path.ok || path.components.empty()) {
        *error = "name not allowed";
        return Outcome::Failed;
    }
    const size_t folders = path.components.size() - (path.folder ? 0 : 1);
    SafeFolder at;
    OutputError problem;
    std::string where;
    if (!OpenFolders(path, folders, &at, &problem, &where)) {
        *error = "cannot make folder " + where + ": " + Describe(problem);
        *fatal = IsFatalWriteError(problem.code);
        return Outcome::Failed;
    }
    if (path.folder) return Outcome::Written;

    const NativeName name = NativeComponent(path, folders);
    EntryKind kind = EntryKind::Missing;
    AtomicFile file;
    bool done = at.Kind(name, &kind, &problem);
    if (done && kind == EntryKind::Folder) {
        *error = "a folder stands at " + Show(path);
        return Outcome::Failed;
    }
    if (done && kind != EntryKind::Missing && !overwrite) return Outcome::Kept;
    done = done && file.Create(at, name, &problem) && file.Write(bytes, count, &problem) &&
           file.Commit(overwrite, &problem);
    if (done) return Outcome::Written;
    if (problem.code == EEXIST) return Outcome::Kept;
    *error = "cannot write " + Show(path) + ": " + problem.text;
    *fatal = IsFatalWriteError(problem.code);
    return Outcome::Failed;
}

}  // namespace duv
