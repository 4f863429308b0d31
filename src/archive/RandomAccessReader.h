#pragma once
// Reads any byte range of any member: the range is mapped to the blocks that
// hold it (a binary search of the unit's block starts), each block comes from
// the shared cache or is decoded once, and the bytes are copied out. A read
// that goes on where the last read of the same cursor ended is taken as
// sequential, and the block after it is handed to the readahead.
//
// Members are checked against their CRC-32 (MemberCheck): once every byte
// of one has been read, in any order and by any number of reads, solid or
// not, the read that completes it fails when the member's bytes are not the
// ones it was stored with, and so does every later read of it. Like any
// reader that streams, it cannot take back the bytes it handed out before.
//
// Thread-safe: any number of threads may read at once, each with a cursor of
// its own (or none). A block that fails to decode is remembered: later reads
// that need it fail at once without decoding it again, and the damage handler
// hears of it once (of a member that fails its check, once too).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "archive/BlockCache.h"
#include "archive/MemberBlockSource.h"
#include "archive/MemberCheck.h"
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
    // The reason of the DamagedBlock thrown for a member that fails its check.
    static constexpr const char* kCrcMismatch = "CRC-32 mismatch";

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
    // What one read found of its member's check.
    struct Checked {
        bool wanted = false;  // the archive records the member's CRC-32
        uint32_t crc = 0;
        MemberCheck::Verdict verdict = MemberCheck::Verdict::Open;
        uint64_t unit = 0, ordinal = 0;  // the last block the read touched
    };

    uint64_t ReadBlocks(int32_t entry, uint64_t offset, uint8_t* out, uint64_t n, Cursor* cursor,
                        Checked* checked);
    void CheckDirect(int32_t entry, uint64_t offset, const uint8_t* bytes, uint64_t n,
                     Checked* checked);
    DecodedBlock Block(uint64_t unit, uint64_t ordinal);
    void Report(int32_t entry, const DamagedBlock& block);
    void ReportMember(int32_t entry, const DamagedBlock& failure);
    void ReadAhead(uint64_t unit, uint64_t ordinal);

    MemberBlockSource& source;
    BlockCache& cache;
    Readahead* readahead;
    DamageHandler onDamage;
    std::mutex damageLock;
    std::set<std::pair<uint64_t, uint64_t>> damaged;
    std::set<int32_t> failedMembers;  // reported as failing their check
    MemberCheck check;
};

}  // namespace duv
