// Directory searches: FindFirstFileA reports the first entry of a folder that
// matches the last component of its argument, a name or a wildcard pattern.
// Like the Win32 call it lists "." and "..", so a pattern such as "*.*" finds
// something in every existing folder, even an empty one.
#ifndef _WIN32
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/HandleTable.h"
#include "platform/HostPath.h"
#include "platform/WildcardPattern.h"
#include "platform/Win32.h"
#include "platform/Win32Error.h"

using duv::HandleTable;
using duv::KernelObject;

namespace {

// A search handle. Only the first match is ever asked for, so the search keeps
// no directory stream open.
class FindObject : public KernelObject {};

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// 100-nanosecond intervals since 1601-01-01, the Win32 time base.
FILETIME ToFileTime(const struct timespec& time) {
    constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
    const uint64_t ticks =
        static_cast<uint64_t>(time.tv_sec + kEpochDifference) * 10000000u + time.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void Describe(const std::string& path, const char* name, WIN32_FIND_DATAA& data) {
    std::memset(&data, 0, sizeof data);
    struct stat info;
    const bool known = ::stat(path.c_str(), &info) == 0 || ::lstat(path.c_str(), &info) == 0;
    data.dwFileAttributes =
        known && S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (known) {
        data.ftCreationTime = ToFileTime(info.st_ctim);
        data.ftLastAccessTime = ToFileTime(info.st_atim);
        data.ftLastWriteTime = ToFileTime(info.st_mtim);
        if (!S_ISDIR(info.st_mode)) {
            const auto size = static_cast<uint64_t>(info.st_size);
            data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            data.nFileSizeLow = static_cast<DWORD>(size);
        }
    }
    std::strncpy(data.cFileName, name, MAX_PATH - 1);
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// Searches folder for the first entry whose name matches pattern.
bool FindInFolder(const std::string& folder, const std::string& pattern, WIN32_FIND_DATAA& data) {
    const duv::WildcardPattern matcher(pattern);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : duv::Win32ErrorFromErrno(errno));
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (matcher.Matches(entry->d_name)) {
            Describe(JoinHost(folder, entry->d_name), entry->d_name, data);
            found = true;
            break;
        }
    }
    ::closedir(dir);
    if (!found) SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

bool FindExact(const std::string& folder, const std::string& name, WIN32_FIND_DATAA& data) {
    const std::string path = JoinHost(folder, name);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 && ::lstat(path.c_str(), &info) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    Describe(path, name.c_str(), data);
    return true;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData) {
    if (fileName == nullptr || findFileData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const std::string path = duv::ToHostPath(fileName);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    const bool found = duv::WildcardPattern::HasWildcards(name)
                           ? FindInFolder(folder, name, *findFileData)
                           : FindExact(folder, name, *findFileData);
    if (!found) return INVALID_HANDLE_VALUE;
    return HandleTable::Insert(std::make_shared<FindObject>());
}

BOOL FindClose(HANDLE findFile) {
    return HandleTable::Remove<FindObject>(findFile) ? TRUE : FALSE;
}
#endif
