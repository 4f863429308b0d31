#include "stream/FileStream.h"

#include <utility>

#include "stream/ArchiveMemberLoader.h"
#include "stream/PathHelpers.h"

namespace duv {
namespace {

struct ModeInfo {
    DWORD access;
    DWORD disposition;
};

// Access and creation disposition of each FileMode, by value.
constexpr ModeInfo kModes[] = {
    {GENERIC_READ, OPEN_EXISTING},                  // ModeRead
    {GENERIC_WRITE, OPEN_EXISTING},                 // ModeWrite
    {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},  // ModeReadWrite
    {GENERIC_WRITE, CREATE_ALWAYS},                 // ModeCreate
    {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS},  // ModeCreateReadWrite
};

// The size of an open file, 0 when it cannot be measured. A low half of
// 0xFFFFFFFF is a failure only together with a non-zero last error.
uint64_t MeasureSize(HANDLE handle) {
    DWORD high = 0;
    const DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (uint64_t{high} << 32) | low;
}

}  // namespace

FileStream::~FileStream() {
    FileStream::Unload();
}

uint32_t FileStream::Read(void* destination, uint32_t count) {
    DWORD done = 0;
    if (!ReadFile(handle, destination, count, &done, nullptr)) return 0;
    if (done == 0) endFlag = 1;
    return done;
}

uint32_t FileStream::Write(const void* source, uint32_t count) {
    DWORD done = 0;
    if (!WriteFile(handle, source, count, &done, nullptr)) return 0;
    return done;
}

// Positions beyond the end are accepted; the end flag is left as it is.
int32_t FileStream::Seek(uint64_t position) {
    LONG high = static_cast<LONG>(position >> 32);
    const DWORD low = SetFilePointer(handle, static_cast<LONG>(position), &high, FILE_BEGIN);
    return low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR ? 0 : 1;
}

int64_t FileStream::Tell() {
    LONG high = 0;
    const DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

ByteString FileStream::GetPath() {
    return path;
}

int32_t FileStream::Reopen(int32_t newMode) {
    if (path.empty()) return 0;
    return Open(path, newMode);
}

int32_t FileStream::OpenRead(ByteString newPath) {
    return Open(std::move(newPath), ModeRead);
}

int32_t FileStream::Open(ByteString newPath, int32_t newMode) {
    path = std::move(newPath);
    mode = newMode;
    const ByteString resolved = NormalisePath(path);
    if (newMode < ModeRead || newMode > ModeCreateReadWrite) return 0;
    // A handle still open would otherwise be lost, and its share mode would
    // lock the file against this very open (Reopen in another mode).
    Close();
    const ModeInfo& info = kModes[newMode];
    handle = CreateFileA(resolved.c_str(), info.access, FILE_SHARE_READ, nullptr, info.disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    size = MeasureSize(handle);
    if (size > 0) endFlag = 0;
    return 1;
}

int32_t FileStream::Close() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return 1;
}

// Reads the whole file into a buffer owned by the stream. The handle stays
// open with its file pointer at the end; a path that cannot be opened is
// looked for inside an archive.
int32_t FileStream::Load(ByteString loadPath) {
    if (!OpenRead(loadPath)) return LoadFromArchive(std::move(loadPath));
    delete[] data;  // a buffer still loaded would otherwise be lost
    data = nullptr;
    const auto count = static_cast<uint32_t>(size);
    data = new uint8_t[count];
    DWORD done = 0;
    const BOOL ok = ReadFile(handle, data, count, &done, nullptr);
    if (!ok || done != count || (size >> 32) != 0) {
        Close();
        return 0;
    }
    return 1;
}

// A path whose file does not exist may name a member of a sibling archive
// called after one of its folders: for A\B\C\F the candidates are, in order,
// A\B\C.dat, A\B\C.gca, A\B.dat, A\B.gca, A.dat, A.gca. The first one that
// exists is final, and the member's name runs from the archive's own base
// name to the end of the path (B\C\F inside A\B.dat).
int32_t FileStream::LoadFromArchive(ByteString loadPath) {
    const ByteString full = NormalisePath(loadPath);
    ByteString candidate = full;
    for (;;) {
        const int32_t cut = LastIndexOfChar(candidate.c_str(), '\\');
        if (cut < 0) return 0;
        candidate.resize(size_t(cut));
        candidate += ".dat";
        if (PathExists(candidate)) break;
        candidate.resize(size_t(cut));
        candidate += ".gca";
        if (PathExists(candidate)) break;
    }
    const ArchiveMemberLoader loader = GetArchiveMemberLoader();
    if (loader == nullptr) return 0;
    const int32_t baseStart = LastIndexOfChar(candidate.c_str(), '\\') + 1;
    delete[] data;  // a buffer still loaded would otherwise be lost
    data = nullptr;
    // The loader hands the member's buffer and size to this stream before it
    // extracts, so they stay here (until Unload) when the extraction fails.
    if (!loader(candidate, full.substr(size_t(baseStart)), &size, &data)) return 0;
    Close();
    return 1;
}

HANDLE FileStream::GetHandle() {
    return handle;
}

// A stream open for reading keeps the size measured at Open (or the loaded
// size); a stream that may be written reports its current length.
uint64_t FileStream::GetSize() {
    if (mode == ModeRead) return size;
    size = MeasureSize(handle);
    return size;
}

uint8_t* FileStream::GetData() {
    return data;
}

void FileStream::Unload() {
    Close();
    delete[] data;
    data = nullptr;
    size = 0;
}

}  // namespace duv
