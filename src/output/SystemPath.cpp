/*
 * Turns 8-bit path text into a file-system path and opens paths that exceed the system's length
 * limit.
 */
#include "output/SystemPath.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace duv {

std::filesystem::path PathFromSystemBytes(const std::string& bytes) {
#ifdef _WIN32
    // The first call only measures. The length is passed explicitly, so no terminator is counted,
    // and a result of zero, for empty or failed input, gives an empty path.
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), wide.data(), n);
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(bytes);
#endif
}

#ifndef _WIN32
namespace {

// A folder only passed through: O_PATH needs no read permission on it, just
// as a path through it needs only search permission.
#ifdef O_PATH
constexpr int kPassThrough = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Without O_PATH each folder passed through must also be readable.
constexpr int kPassThrough = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// close may change errno, and the caller of OpenAnyLength needs the value left by the failed
// openat.
void CloseKeepingErrno(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

int OpenAnyLength(const char* path, int flags) {
    const int direct = open(path, flags | O_CLOEXEC, 0);
    if (direct >= 0 || errno != ENAMETOOLONG) return direct;
    const std::string text(path);
    // An absolute path starts at the root, any other at the current folder.
    int folder = open(text[0] == '/' ? "/" : ".", kPassThrough);
    size_t at = 0;
    while (folder >= 0) {
        while (at < text.size() && text[at] == '/') ++at;
        // For "/a//b" the first pass takes "a" and finds more text after the slashes, so it opens
        // a folder to pass through. The second finds no further slash and opens "b" with the
        // caller's flags.
        const size_t end = text.find('/', at);
        const std::string component = text.substr(at, end == std::string::npos ? end : end - at);
        size_t next = end;
        while (next != std::string::npos && next < text.size() && text[next] == '/') ++next;
        const bool last = end == std::string::npos || next >= text.size();
        const int opened = component.empty() ? dup(folder)
                                             : openat(folder, component.c_str(),
                                                      last ? flags | O_CLOEXEC : kPassThrough, 0);
        CloseKeepingErrno(folder);
        if (last) return opened;
        // A failed openat leaves -1 here, which ends the loop.
        folder = opened;
        at = end;
    }
    return -1;
}
#endif

}  // namespace duv
