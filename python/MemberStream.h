#pragma once
// One member opened for streaming reads from Python (gca.GcaExtFile): a
// MemberReader, which decodes only the blocks a read needs and seeks through
// the block index, behind a lock so that one file object shared by threads
// stays consistent. Readers of different members, or several readers of one,
// run in parallel: each has its own workspace and shares only the archive's
// source and indexes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "archive/MemberReader.h"
#include "python/OwnedMutex.h"

namespace duv::python {

class MemberStream {
  public:
    explicit MemberStream(std::unique_ptr<MemberReader> reader) : reader(std::move(reader)) {}

    uint64_t Size() const { return reader->Size(); }
    uint64_t Tell();
    void Seek(uint64_t offset);
    // Up to count bytes into destination (fewer only at the end). Throws
    // ModuleError (BadArchive) for damage, and for a CRC-32 mismatch once the
    // member was read in order to its end; after a mismatch every read fails.
    size_t Read(void* destination, size_t count);

  private:
    OwnedMutex lock;
    std::unique_ptr<MemberReader> reader;
    std::string failure;  // a CRC-32 mismatch found, repeated by later reads
    uint32_t failureCode = 0;
};

}  // namespace duv::python
