#include "host/OutputFolder.h"

#include <cstdio>

#if defined(_WIN32)
#include "platform/Win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duv {
namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';

// 1: a real folder, 0: nothing there, -1: a file, link or reparse point.
int FolderState(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return -1;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : -1;
}

bool MakeFolder(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

unsigned long ProcessId() {
    return GetCurrentProcessId();
}
#else
constexpr char kSeparator = '/';

int FolderState(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return 0;
    return S_ISDIR(info.st_mode) ? 1 : -1;  // lstat: a link to a folder is not one
}

bool MakeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(getpid());
}
#endif

bool EnsureFolder(const std::string& path) {
    const int state = FolderState(path);
    if (state != 0) return state == 1;
    return MakeFolder(path) || FolderState(path) == 1;
}

bool WriteWhole(const std::string& path, const uint8_t* bytes, size_t count) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = count == 0 || std::fwrite(bytes, 1, count, file) == count;
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

OutputFolder::OutputFolder(std::string root) : root(std::move(root)) {}

bool OutputFolder::Create() {
    return EnsureFolder(root);
}

std::string OutputFolder::PathOf(const std::vector<std::string>& components) const {
    std::string path = root;
    for (const std::string& part : components) path += kSeparator + part;
    return path;
}

bool OutputFolder::WriteMember(const std::vector<std::string>& components, const uint8_t* bytes,
                               size_t count, std::string* error) {
    if (components.empty()) {
        *error = "name not allowed";
        return false;
    }
    std::string folder = root;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        folder += kSeparator + components[i];
        if (!EnsureFolder(folder)) {
            *error = "cannot make folder " + folder;
            return false;
        }
    }
    const std::string target = PathOf(components);
    if (FolderState(target) == 1) {
        *error = "a folder stands at " + target;
        return false;
    }
    const std::string temporary = target + ".duvhost-" + std::to_string(ProcessId()) + ".tmp";
    if (!WriteWhole(temporary, bytes, count) || !ReplaceFile(temporary, target)) {
        std::remove(temporary.c_str());
        *error = "cannot write " + target;
        return false;
    }
    return true;
}

}  // namespace duv
