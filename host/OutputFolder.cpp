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
// Windows paths go through UTF-16: member names are Shift-JIS (code page
// 932) whatever the system's ANSI code page is, and under another code page
// the 0x5C second byte of a character would turn into a separator.
using NativePath = std::wstring;
constexpr wchar_t kSeparator = L'\\';
constexpr UINT kMemberCodePage = 932;

NativePath Widen(const std::string& bytes, UINT codePage) {
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                      int(bytes.size()), nullptr, 0);
    if (n <= 0) return {};
    NativePath wide(size_t(n), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
                        wide.data(), n);
    return wide;
}

NativePath RootPath(const std::string& root) {
    return Widen(root, CP_ACP);
}

// Empty when the bytes convert to nothing usable as one path component.
NativePath Component(const std::string& part) {
    NativePath wide = Widen(part, kMemberCodePage);
    if (wide.empty()) wide = Widen(part, CP_ACP);
    if (wide.find_first_of(L"\\/:") != NativePath::npos) return {};
    return wide;
}

// 1: a real folder, 0: nothing there, -1: a file, link or reparse point.
int FolderState(const NativePath& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return -1;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : -1;
}

bool MakeFolder(const NativePath& path) {
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

std::FILE* OpenForWriting(const NativePath& path) {
    return _wfopen(path.c_str(), L"wb");
}

bool ReplaceFile(const NativePath& from, const NativePath& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void RemoveFile(const NativePath& path) {
    DeleteFileW(path.c_str());
}

NativePath TemporarySuffix() {
    return L".duvhost-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}
#else
using NativePath = std::string;
constexpr char kSeparator = '/';

NativePath RootPath(const std::string& root) {
    return root;
}
NativePath Component(const std::string& part) {
    return part;
}

int FolderState(const NativePath& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return 0;
    return S_ISDIR(info.st_mode) ? 1 : -1;  // lstat: a link to a folder is not one
}

bool MakeFolder(const NativePath& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

std::FILE* OpenForWriting(const NativePath& path) {
    return std::fopen(path.c_str(), "wb");
}

bool ReplaceFile(const NativePath& from, const NativePath& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFile(const NativePath& path) {
    std::remove(path.c_str());
}

NativePath TemporarySuffix() {
    return ".duvhost-" + std::to_string(getpid()) + ".tmp";
}
#endif

bool EnsureFolder(const NativePath& path) {
    const int state = FolderState(path);
    if (state != 0) return state == 1;
    return MakeFolder(path) || FolderState(path) == 1;
}

bool WriteWhole(const NativePath& path, const uint8_t* bytes, size_t count) {
    std::FILE* file = OpenForWriting(path);
    if (file == nullptr) return false;
    const bool written = count == 0 || std::fwrite(bytes, 1, count, file) == count;
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

OutputFolder::OutputFolder(std::string root) : root(std::move(root)) {}

bool OutputFolder::Create() {
    return EnsureFolder(RootPath(root));
}

std::string OutputFolder::PathOf(const std::vector<std::string>& components) const {
    std::string path = root;
    for (const std::string& part : components) path += char(kSeparator) + part;
    return path;
}

bool OutputFolder::WriteMember(const std::vector<std::string>& components, const uint8_t* bytes,
                               size_t count, std::string* error) {
    NativePath path = RootPath(root);
    for (size_t i = 0; i < components.size(); ++i) {
        const NativePath part = Component(components[i]);
        if (part.empty()) {
            *error = "name not allowed";
            return false;
        }
        path += kSeparator + part;
        if (i + 1 < components.size() && !EnsureFolder(path)) {
            *error =
                "cannot make folder " + PathOf({components.begin(), components.begin() + i + 1});
            return false;
        }
    }
    if (components.empty()) {
        *error = "name not allowed";
        return false;
    }
    if (FolderState(path) == 1) {
        *error = "a folder stands at " + PathOf(components);
        return false;
    }
    const NativePath temporary = path + TemporarySuffix();
    if (!WriteWhole(temporary, bytes, count) || !ReplaceFile(temporary, path)) {
        RemoveFile(temporary);
        *error = "cannot write " + PathOf(components);
        return false;
    }
    return true;
}

}  // namespace duv
