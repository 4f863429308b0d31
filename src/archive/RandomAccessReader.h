#pragma once
// Reads any byte range of any member: the range is mapped to the blocks that
// hold it (a binary search of the unit's block starts), each block comes from
// the shared cache or is decoded once, and the bytes are copied out. A read
// that goes on where the last read of the same cursor ended is taken as
// sequential, and the block after it is handed to the readahead.
//
// Thread-safe: any number of threads may read at once, each with a cursor of
// its own (or none). A block that fails to decode is remembered: later reads
// that need it fail at once without decoding it again, and the damage handler
// hears of it once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "archive/BlockCache.h"
#include "archive/MemberBlockSource.h"
#include "archive/Readahead.h"

namespace duv {

class RandomAccessReader {
  public:
    // The position after the last read of one open file (threads that share
    // an open file may race on it: it only steers the readahead).
    struct Cursor {
        std::atomic<uint64_t> next{UINT64_MAX};
    };
    using DamageHandler = std::function<void(int32_t entry, const DamagedBlock& block)>;

    RandomAccessReader(MemberBlockSource& source, BlockCache& cache, Readahead* readahead = nullptr)
        : source(source), cache(cache), readahead(readahead) {}

    void SetDamageHandler(DamageHandler handler) { onDamage = std::move(handler); }
    // Set while no read runs (null: no readahead).
    void SetReadahead(Readahead* worker) { readahead = worker; }

    // Copies up to n bytes of the member from offset (fewer at its end, none
    // past it) and returns the count. Throws DamagedBlock.
    uint64_t Read(int32_t entry, uint64_t offset, void* out, uint64_t n, Cursor* cursor = nullptr);

    MemberBlockSource& Source() { return source; }
    BlockCache& Cache() { return cache; }

  private:
    uint64_t ReadBlocks(int32_t entry, uint64_t offset, uint8_t* out, uint64_t n, Cursor* cursor);
    DecodedBlock Block(uint64_t unit, uint64_t ordinal);
    void Report(int32_t entry, const DamagedBlock& block);
    void ReadAhead(uint64_t unit, uint64_t ordinal);

    MemberBlockSource& source;
    BlockCache& cache;
    Readahead* readahead;
    DamageHandler onDamage;
    std::mutex damageLock;
    std::set<std::pair<uint64_t, uint64_t>> damaged;
};

}  // namespace duv
