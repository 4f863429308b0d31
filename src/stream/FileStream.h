#pragma once
// A stream over an operating-system file. No buffering: each Read and Write is
// one system call. Paths are byte strings with backslash separators; Open
// resolves them with NormalisePath.
#include <cstdint>

#include "platform/Win32.h"
#include "stream/Stream.h"

namespace duv {

enum FileMode : int32_t {
    ModeRead = 0,             // GENERIC_READ, OPEN_EXISTING
    ModeWrite = 1,            // GENERIC_WRITE, OPEN_EXISTING (no truncation)
    ModeReadWrite = 2,        // GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING
    ModeCreate = 3,           // GENERIC_WRITE, CREATE_ALWAYS
    ModeCreateReadWrite = 4,  // GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS
};

class FileStream : public Stream {
  public:
    FileStream() = default;
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void* source, uint32_t count) override;
    int32_t Seek(uint64_t position) override;
    int64_t Tell() override;

    virtual ByteString GetPath();
    virtual int32_t Reopen(int32_t mode);
    virtual int32_t OpenRead(ByteString path);
    virtual int32_t Open(ByteString path, int32_t mode);
    virtual int32_t Close();
    // Whole-file load; when the path cannot be opened, LoadFromArchive looks for
    // a sibling ".dat" or ".gca" archive named after one of its directories.
    virtual int32_t Load(ByteString path);
    virtual int32_t LoadFromArchive(ByteString path);
    virtual HANDLE GetHandle();
    virtual uint64_t GetSize();
    virtual uint8_t* GetData();
    virtual void Unload();

  protected:
    ByteString path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    uint64_t size = 0;
    uint8_t* data = nullptr;
    int32_t mode = ModeRead;
};

}  // namespace duv
