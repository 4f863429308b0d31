#include "tool/InputCollector.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "text/MemberName.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/Diagnostics.h"
#include "tool/MemberSelection.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace duv {
namespace fs = std::filesystem;
namespace {

// An input without a path came from standard input and is shown as "-".
std::string Shown(const fs::path& file) {
    return ShowPath(file.empty() ? fs::path("-") : file);
}

}  // namespace

InputCollector::InputCollector(NameEncoding names, const std::string& baseFolder,
                               const fs::path& archive)
    : names(names), codec(names), archive(archive) {
    if (!baseFolder.empty()) base = PathFromArgument(baseFolder);
    archiveExists = IdentifyFile(FileSystemPath(archive), &archiveIdentity);
}

void InputCollector::NeverStore(std::FILE* stream) {
    uint64_t size = 0;
    archiveExists = IdentifyFile(stream, &archiveIdentity, &size);
}

void InputCollector::Exclude(const std::vector<std::string>& patterns) {
    for (const std::string& text : patterns) {
        const CodePoints pattern = NormalizePattern(text);
        if (pattern.find('/') == CodePoints::npos)
            excludeNames.emplace_back(pattern, kWindowsPatterns);
        else
            excludePaths.emplace_back(pattern, kWindowsPatterns);
    }
}

// The last component is the one to look at: its folders were looked at on
// the way down.
bool InputCollector::Excluded(const std::vector<CodePoints>& components) const {
    if (components.empty()) return false;
    for (const NamePattern& pattern : excludeNames)
        if (pattern.Matches(components.back())) return true;
    if (excludePaths.empty()) return false;
    CodePoints path;
    for (const CodePoints& c : components) {
        if (!path.empty()) path.push_back('/');
        path += c;
    }
    for (const NamePattern& pattern : excludePaths)
        if (pattern.Matches(path)) return true;
    return false;
}

// Counts the file as skipped besides printing the message; Warn prints only, for things that are
// left out without counting as a skip.
void InputCollector::Skip(const fs::path& file, const std::string& text) {
    ++skipped;
    PrintError(Shown(file), text);
}

void InputCollector::Warn(const fs::path& file, const std::string& text) {
    PrintError(Shown(file), text);
}

bool InputCollector::Encode(const std::vector<CodePoints>& components, const fs::path& file,
                            ByteString* stored) {
    std::string error;
    if (codec.Encode(components, stored, &error)) return true;
    std::string hint;
    if (names == NameEncoding::Cp932) hint = " (--names utf-8 stores names as UTF-8)";
    Skip(file, "name cannot be stored: " + error + hint);
    return false;
}

void InputCollector::AddFile(const std::vector<CodePoints>& components, const fs::path& file) {
    Input input;
    if (!Encode(components, file, &input.stored)) return;
    std::FILE* probe = OpenFileForReading(file);
    if (!probe) return Skip(file, std::string("cannot read: ") + std::strerror(errno));
    const bool known = IdentifyFile(probe, &input.identity, &input.size);
    std::fclose(probe);
    if (known && archiveExists && input.identity == archiveIdentity) return;  // never the archive
    input.file = file;
    inputs.push_back(std::move(input));
}

// An empty folder: its name and a separator, no bytes.
void InputCollector::AddFolderEntry(std::vector<CodePoints> components, const fs::path& folder) {
    Input input;
    components.emplace_back();
    if (!Encode(components, folder, &input.stored)) return;
    input.folder = true;
    inputs.push_back(std::move(input));
}

// Every entry of folder, by its own name below prefix. Folders are walked one
// level at a time, so that a subfolder that cannot be read is reported by its
// own path and the rest of the tree is still stored. ancestors holds the
// folders from the argument down to this one, so that a link back to one of
// them is seen.
void InputCollector::Walk(const fs::path& folder, const std::vector<CodePoints>& prefix,
                          std::vector<FileIdentity>& ancestors) {
    std::vector<FolderEntry> entries;
    std::string error;
    if (!ListFolder(folder, &entries, &error))
        return Skip(folder, "cannot read the folder: " + error);
    if (entries.empty()) {
        if (!prefix.empty()) AddFolderEntry(prefix, folder);
        return;
    }
    for (const FolderEntry& entry : entries) {
        std::vector<CodePoints> components = prefix;
        components.push_back(FileNameText(entry.path.filename()));
        if (Excluded(components)) continue;
        if (!entry.problem.empty()) {
            Skip(entry.path, "cannot read: " + entry.problem);
        } else if (entry.regular) {
            AddFile(components, entry.path);
        } else if (entry.folder) {
            FileIdentity identity;
            if (!IdentifyFile(entry.path, &identity)) {
                Skip(entry.path, std::string("cannot read the folder: ") + std::strerror(errno));
                continue;
            }
            bool loop = false;
            for (const FileIdentity& above : ancestors) loop = loop || identity == above;
            if (loop) {
                Warn(entry.path, "skipped: a link to a folder it is in (a loop)");
                continue;
            }
            ancestors.push_back(identity);
            Walk(entry.path, components, ancestors);
            ancestors.pop_back();
        } else {
            Warn(entry.path,
                 entry.dangling ? "skipped: a link to nothing" : "skipped: not a regular file");
        }
    }
}

void InputCollector::Add(const std::string& argument) {
    fs::path given = PathFromArgument(argument);
    fs::path file = FileSystemPath(base.empty() ? given : base / given);
    // The stored name: the path as given, without its root and "." parts.
    std::vector<CodePoints> prefix;
    if (given.has_root_path() && !warnedRoot) {
        PrintError("leading '/' and drive letters are left out of member names");
        warnedRoot = true;
    }
    for (const fs::path& part : given.relative_path()) {
        CodePoints text = FileNameText(part);
        if (text.empty() || text == U".") continue;
        if (text == U"..")
            return Skip(given,
                        "a path with '..' cannot be stored as a member name (-C FOLDER takes the "
                        "paths relative to FOLDER)");
        prefix.push_back(text);
    }

    // The argument itself and each folder in it, as the walk looks at them.
    for (size_t n = 1; n <= prefix.size(); ++n)
        if (Excluded({prefix.begin(), prefix.begin() + std::ptrdiff_t(n)})) return;

    std::error_code ec;
    fs::file_status status = fs::status(file, ec);
    if (fs::is_regular_file(status)) {
        if (prefix.empty()) return Skip(given, "no name to store");
        return AddFile(prefix, file);
    }
    if (!fs::is_directory(status)) {
        if (ec) return Skip(file, ec.message());
        // A FIFO, device or socket has no bytes of its own to store.
        return Skip(file, "skipped: not a regular file");
    }
    std::vector<FileIdentity> ancestors(1);
    if (!IdentifyFile(file, &ancestors[0]))
        return Skip(file, std::string("cannot read the folder: ") + std::strerror(errno));
    Walk(file, prefix, ancestors);
}

bool InputCollector::AddStandardInput(const std::string& name) {
    Input input;
    const CodePoints text = DecodeUtf8(name);
    std::string error;
    EncodeMemberName(codec, text, FolderEntries::Refused, &input.stored, &error);
    if (!error.empty()) {
        PrintError("--name " + ShowName(text) + ": cannot be stored: " + error);
        return false;
    }
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // Spooled beside the archive, never held in memory: standard input may
    // be larger than memory, and the archive's size is checked before any
    // of it is coded.
    const fs::path target = archive.has_parent_path() ? archive.parent_path() : fs::path(".");
    SafeFolder folder;
    OutputError problem;
    auto spool = std::make_shared<SpoolFile>();
    if (!SafeFolder::Open(target, false, &folder, &problem) || !spool->Create(folder, &problem)) {
        PrintError(ShowPath(target), "cannot hold standard input there: " + problem.text);
        return false;
    }
    std::vector<char> buffer(size_t(1) << 20);
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0;) {
        if (!spool->Write(buffer.data(), got, &problem)) {
            PrintError(ShowPath(target), "cannot hold standard input there: " + problem.text);
            return false;
        }
    }
    if (std::ferror(stdin)) {
        PrintError(std::string("cannot read standard input: ") + std::strerror(errno));
        return false;
    }
    input.size = spool->Size();
    input.spool = std::move(spool);
    inputs.push_back(std::move(input));
    return true;
}

void InputCollector::Sort() {
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const Input& a, const Input& b) { return a.stored < b.stored; });
    std::vector<Input> unique;
    for (Input& input : inputs) {
        if (!unique.empty() && unique.back().stored == input.stored) {
            // The same file reached twice ("dir dir/f") is stored once; a
            // folder entry too.
            const Input& first = unique.back();
            if ((input.folder && first.folder) ||
                (!input.file.empty() && !first.file.empty() && input.identity == first.identity))
                continue;
            Skip(input.file, "left out: " + Shown(unique.back().file) +
                                 " is stored under the same name, " +
                                 ShowName(codec.Decode(input.stored)));
            continue;
        }
        unique.push_back(std::move(input));
    }
    inputs = std::move(unique);
}

}  // namespace duv
