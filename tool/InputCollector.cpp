#include "tool/InputCollector.h"

#include <algorithm>
#include <system_error>

#include "tool/Diagnostics.h"
#include "tool/NativePath.h"
#include "tool/TextEscape.h"

namespace duv {
namespace fs = std::filesystem;

InputCollector::InputCollector(NameEncoding names, const std::string& baseFolder,
                               const fs::path& archive)
    : codec(names), archive(archive) {
    if (!baseFolder.empty()) base = PathFromArgument(baseFolder);
}

bool InputCollector::Problem(const fs::path& file, const std::string& text) {
    PrintError(ShowPath(file), text);
    return false;
}

void InputCollector::Warn(const fs::path& file, const std::string& text) {
    PrintError(ShowPath(file), text);
}

bool InputCollector::AddFile(const std::vector<CodePoints>& components, const fs::path& file) {
    std::error_code ec;
    if (fs::equivalent(file, archive, ec)) return true;  // never the archive being written
    Input input;
    std::string error;
    if (!codec.Encode(components, &input.stored, &error))
        return Problem(file, "name cannot be stored: " + error);
    input.file = file;
    inputs.push_back(std::move(input));
    return true;
}

// Every entry of folder, by its own name below prefix. ancestors holds the
// folders from the argument down to this one, so that a link back to one of
// them is seen (fs::equivalent compares device and inode, or the volume and
// file index on Windows).
bool InputCollector::Walk(const fs::path& folder, const std::vector<CodePoints>& prefix,
                          std::vector<fs::path>& ancestors) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) return Problem(folder, ec.message());
    for (const fs::path& entry : entries) {
        std::vector<CodePoints> components = prefix;
        components.push_back(FileNameText(entry.filename()));
        const fs::file_status own = fs::symlink_status(entry, ec);
        const bool link = fs::is_symlink(own);
        const fs::file_status status = link ? fs::status(entry, ec) : own;
        if (ec && link) {
            Warn(entry, "skipped: a link to nothing");
            continue;
        }
        if (ec) return Problem(entry, ec.message());
        if (fs::is_regular_file(status)) {
            if (!AddFile(components, entry)) return false;
        } else if (fs::is_directory(status)) {
            bool loop = false;
            for (const fs::path& above : ancestors) loop = loop || fs::equivalent(entry, above, ec);
            if (loop) {
                Warn(entry, "skipped: a link to a folder it is in (a loop)");
                continue;
            }
            ancestors.push_back(entry);
            const bool ok = Walk(entry, components, ancestors);
            ancestors.pop_back();
            if (!ok) return false;
        } else {
            Warn(entry, "skipped: not a regular file");
        }
    }
    return true;
}

bool InputCollector::Add(const std::string& argument) {
    fs::path given = PathFromArgument(argument);
    fs::path file = base.empty() ? given : base / given;
    // The stored name: the path as given, without its root and "." parts.
    std::vector<CodePoints> prefix;
    if (given.has_root_path() && !warnedRoot) {
        PrintError("leading '/' and drive letters are left out of member names");
        warnedRoot = true;
    }
    for (const fs::path& part : given.relative_path()) {
        CodePoints text = FileNameText(part);
        if (text.empty() || text == U".") continue;
        if (text == U"..") return Problem(given, "a path with '..' cannot be stored");
        prefix.push_back(text);
    }

    std::error_code ec;
    fs::file_status status = fs::status(file, ec);
    if (fs::is_regular_file(status)) {
        if (prefix.empty()) return Problem(given, "no name to store");
        return AddFile(prefix, file);
    }
    if (!fs::is_directory(status)) {
        if (ec) return Problem(file, ec.message());
        // A FIFO, device or socket has no bytes of its own to store.
        Warn(file, "skipped: not a regular file");
        ++skipped;
        return true;
    }
    std::vector<fs::path> ancestors{file};
    return Walk(file, prefix, ancestors);
}

bool InputCollector::Sort(const std::string& shownArchive) {
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.stored < b.stored; });
    for (size_t i = 1; i < inputs.size(); ++i) {
        if (inputs[i].stored == inputs[i - 1].stored) {
            PrintError(shownArchive, EscapeForTerminal(codec.Decode(inputs[i].stored)),
                       "two files would be stored under this name");
            return false;
        }
    }
    return true;
}

}  // namespace duv
