#pragma once
// Reads any byte range of any member: the range is mapped to the blocks that
// hold it (a binary search of the unit's block starts), each block comes from
// the shared cache or is decoded once, and the bytes are copied out.
//
// Reading ahead, when a Readahead is set:
// - A read that starts near where the last read of the same cursor ended
//   (within twice its length: the kernel runs a file's reads several at
//   once, so they come a little out of order) is sequential. The blocks
//   after it are handed to the readahead, a window of up to twice its
//   parallelism and half the cache's bytes, decoded in parallel and kept
//   growing as the reads go on. A read that is not sequential is a seek: it
//   drops what the window still had queued, and reads as it would without
//   any readahead (one block decoded, at most, for a read inside one).
//   The first read of a cursor is sequential too when it starts at the
//   member's first byte and asks for at least kSequentialStartBytes: that is
//   how the kernel's read-ahead begins a file read from its start (a random
//   reader asks for a page), and waiting for the second read would leave
//   every thread but one idle while the first block decodes.
// - Opening members in table order (each after the one before, a few
//   skipped at most: a tree walk such as grep -r) hands the first blocks of
//   the next members to the readahead, up to a quarter of the cache's
//   bytes ahead; an open out of that order ends the walk and drops what it
//   still had queued.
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
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "archive/BlockCache.h"
#include "archive/MemberBlockSource.h"
#include "archive/MemberCheck.h"
#include "archive/Readahead.h"

namespace duv {

class RandomAccessReader {
  public:
    // How far a walk may skip members (files it passes over) and still be one.
    static constexpr int32_t kWalkSkip = 4;
    // Of each member a walk reaches soon, what its first reads need.
    static constexpr uint64_t kWalkMemberBytes = 1u << 20;
    // A first read from a member's start at least this long begins a
    // sequential read.
    static constexpr uint64_t kSequentialStartBytes = 64u << 10;
    // The position after the last read of one open file, and its read-ahead
    // window (threads that share an open file may race on them: they only
    // steer the readahead).
    struct Cursor {
        std::atomic<uint64_t> next{UINT64_MAX};
        std::mutex lock;                   // guards the window
        uint64_t windowUnit = UINT64_MAX;  // none
        uint64_t windowEnd = 0;            // blocks before it were asked for
        // Moved on by a seek: queued decodes of an older window are dropped.
        std::shared_ptr<std::atomic<uint64_t>> epoch = std::make_shared<std::atomic<uint64_t>>(0);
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
    // A member is opened for reading: steers the tree walk's readahead.
    void Opened(int32_t entry);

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
    // After a read of blocks up to last: moves the cursor's window on, or
    // drops it on a seek.
    void Follow(Cursor& cursor, uint64_t unit, const std::vector<uint64_t>& starts, uint64_t offset,
                uint64_t n, uint64_t last);
    // Asks the readahead for the block unless a newer epoch drops it first.
    bool Prefetch(uint64_t unit, uint64_t ordinal,
                  const std::shared_ptr<std::atomic<uint64_t>>& epoch);
    // On a worker: the first blocks of a member the walk reaches soon.
    void PrefetchMember(int32_t entry, const std::shared_ptr<std::atomic<uint64_t>>& epoch,
                        uint64_t mine);
    void Report(int32_t entry, const DamagedBlock& block);
    void ReportMember(int32_t entry, const DamagedBlock& failure);

    MemberBlockSource& source;
    BlockCache& cache;
    Readahead* readahead;
    DamageHandler onDamage;
    std::mutex damageLock;
    std::set<std::pair<uint64_t, uint64_t>> damaged;
    std::set<int32_t> failedMembers;  // reported as failing their check
    MemberCheck check;
    // The tree walk: the member opened last, the members up to which the
    // first blocks were asked for, and the walk's epoch.
    std::mutex walkLock;
    int32_t lastOpened = -1;
    int32_t walkEnd = 0;
    std::shared_ptr<std::atomic<uint64_t>> walkEpoch = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace duv
