#include "stream/PathHelpers.h"

#include "platform/CriticalSection.h"
#include "platform/InitOrder.h"
#include "platform/ShiftJis.h"
#include "platform/Win32.h"

namespace duv {
namespace {

// Constructed after the plug-in's archive handle (1001) and destroyed before
// it; the lock outlives the string it guards.
CriticalSection baseDirectoryLock DUV_INIT_PRIORITY(1002);
ByteString baseDirectory DUV_INIT_PRIORITY(1003);

ByteString CopyBaseDirectory() {
    CriticalSection::Scope hold(baseDirectoryLock);
    return baseDirectory;
}

// True when s ends in a separator ('\\' or ':'), or is empty.
bool EndsInSeparator(const ByteString& s) {
    const auto last = static_cast<int64_t>(s.size()) - 1;
    return LastIndexOfChar(s.c_str(), '\\') == last || LastIndexOfChar(s.c_str(), ':') == last;
}

bool EndsInBackslash(const ByteString& s) {
    return LastIndexOfChar(s.c_str(), '\\') == static_cast<int64_t>(s.size()) - 1;
}

}  // namespace

bool IsLeadByte(uint8_t b) {
    return IsShiftJisLeadByte(b);
}

bool IsTrailByte(uint8_t b) {
    return IsShiftJisTrailByte(b);
}

int32_t LastIndexOfChar(const char* s, char ch) {
    int32_t result = -1;
    for (int32_t i = 0;; i += static_cast<int32_t>(ShiftJisCharLength(s + i))) {
        if (s[i] == ch) result = i;
        if (s[i] == 0) return result;
    }
}

ByteString JoinPath(ByteString directory, ByteString name) {
    if (!EndsInSeparator(directory)) directory += '\\';
    return directory + name;
}

// Resolves path against the base directory: UNC paths ("\\server") and paths
// with a drive ("C:...") stand as they are, a rooted path ("\dir") takes the
// base directory's drive, and anything else is relative to the base directory.
ByteString NormalisePath(const ByteString& path) {
    const ByteString base = CopyBaseDirectory();
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return path;
    if (path.find(':') != ByteString::npos) return path;
    if (!path.empty() && path[0] == '\\') {
        const int32_t colon = LastIndexOfChar(base.c_str(), ':');
        return base.substr(0, static_cast<size_t>(colon + 1)) + path;
    }
    return JoinPath(base, path);
}

// True when a file, a folder or, for a pattern, any matching entry exists. A
// path ending in a backslash (or empty) asks whether the folder lists anything
// for "*.*", which includes its "." entry.
bool PathExists(const ByteString& path) {
    ByteString pattern = NormalisePath(path);
    if (EndsInBackslash(pattern)) pattern = JoinPath(pattern, "*.*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

void SetBaseDirectory(const ByteString& directory) {
    CriticalSection::Scope hold(baseDirectoryLock);
    baseDirectory = directory;
}

}  // namespace duv
