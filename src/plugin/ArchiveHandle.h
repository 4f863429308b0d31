#pragma once
// The one process-wide object through which the exports reach the archive
// reader. The reader is large and lives on the heap behind this handle from
// module load to unload; every operation forwards to the reader's operation
// of the same name with the same arguments and result.
#include <cstdint>

#include "stream/ByteString.h"

namespace duv {

class GcaArchive;

class ArchiveHandle {
  public:
    ArchiveHandle();
    ~ArchiveHandle();
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;

    int32_t AllocateBuffers();
    void ReleaseBuffers();
    void SetPath(const ByteString& path);
    void SetUsePassphrase(int32_t flag);
    void SetPassphrase(const ByteString& passphrase);
    int32_t OpenArchive();
    int32_t CloseArchive();
    int32_t GetEntryCount();
    ByteString GetEntryName(int32_t index);
    uint64_t GetEntrySize(int32_t index);
    int32_t ExtractToBuffer(int32_t index, void* destination);

  private:
    GcaArchive* reader;
};

}  // namespace duv
