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
    if (!fs::is_directory(status)) return Problem(file, ec ? ec.message() : "not a file or folder");

    fs::recursive_directory_iterator walk(file, fs::directory_options::none, ec);
    if (ec) return Problem(file, ec.message());
    for (fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
        if (ec) return Problem(file, ec.message());
        if (walk->is_directory(ec)) continue;
        if (!walk->is_regular_file(ec)) {
            PrintError(ShowPath(walk->path()), "skipped: not a regular file");
            continue;
        }
        std::vector<CodePoints> components = prefix;
        for (const fs::path& part : fs::relative(walk->path(), file, ec))
            components.push_back(FileNameText(part));
        if (!AddFile(components, walk->path())) return false;
    }
    if (ec) return Problem(file, ec.message());
    return true;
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
