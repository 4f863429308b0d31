#pragma once
// One member opened for streaming reads from Python (gca.GcaExtFile): a
// position in the member over the archive's random-access readers
// (RandomAccessArchive), which find the blocks a read needs through the
// block index, share decoded blocks between every member opened, decode the
// next block ahead of a sequential read, and check the member's CRC-32 once
// all its bytes were read. A lock keeps one file object shared by threads
// consistent; readers of different members run in parallel.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "archive/RandomAccessReader.h"
#include "python/OwnedMutex.h"
#include "python/RandomAccessArchive.h"

namespace duv::python {

class MemberStream {
  public:
    MemberStream(std::shared_ptr<RandomAccessSupply> supply, int32_t entry, uint64_t size)
        : supply(std::move(supply)), readers(this->supply->Current()), entry(entry), size(size) {}

    uint64_t Size() const { return size; }
    uint64_t Tell();
    void Seek(uint64_t offset);
    // Up to count bytes into destination (fewer only at the end). Throws
    // ModuleError (BadArchive) for damage, and for a CRC-32 mismatch from the
    // read that completes the member's bytes; after a mismatch every read
    // fails.
    size_t Read(void* destination, size_t count);
    // Throws ModuleError (BadArchive) when the member's blocks cannot be
    // found: its data run past the file, say.
    void CheckFraming();
    // The read failed for a reason that was no damage: later reads (and
    // members opened later) use fresh readers, which do not remember it.
    void ForgetFailures();

  private:
    OwnedMutex lock;
    std::shared_ptr<RandomAccessSupply> supply;
    std::shared_ptr<RandomAccessArchive> readers;
    RandomAccessReader::Cursor cursor;
    const int32_t entry;
    const uint64_t size;
    // Read and written without the lock, so that tell() and seek(), which
    // hold the interpreter lock, never wait for a read that may need it.
    std::atomic<uint64_t> position{0};
};

}  // namespace duv::python
