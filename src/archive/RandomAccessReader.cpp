/*
 * Serves byte-range reads of archive members and steers two kinds of decoding ahead. A read first
 * offers the range to the source's direct path and otherwise walks the blocks that overlap it,
 * taking each from the shared cache. Either way the bytes feed the member's CRC check, whose
 * verdict decides whether the read returns or throws. Block reads then move the cursor's window
 * on, while opens move a separate walk over members. Both queue jobs stamped with an epoch value,
 * so raising the counter turns jobs that have not started into no-ops. Damage records, cursor
 * windows and the walk each have their own mutex.
 */
#include "archive/RandomAccessReader.h"

#include <algorithm>
#include <cstring>

namespace duv {

uint64_t RandomAccessReader::Read(int32_t entry, uint64_t offset, void* out, uint64_t n,
                                  Cursor* cursor) {
    Checked checked;
    uint64_t copied = 0;
    try {
        // A member already known to fail is refused here, before the source is asked for any
        // bytes.
        checked.wanted = source.ExpectedCrc(entry, &checked.crc);
        if (checked.wanted && check.Failed(entry)) checked.verdict = MemberCheck::Verdict::Mismatch;
        if (checked.verdict != MemberCheck::Verdict::Mismatch) {
            if (source.ReadDirect(entry, offset, out, n, &copied))
                CheckDirect(entry, offset, static_cast<const uint8_t*>(out), copied, &checked);
            else
                copied = ReadBlocks(entry, offset, static_cast<uint8_t*>(out), n, cursor, &checked);
        }
    } catch (const DamagedBlock& block) {
        Report(entry, block);
        throw;
    }
    // Thrown outside the try block on purpose: the handler above would enter the block in the
    // damaged set, and other members sharing that block would then fail although it decodes.
    if (checked.verdict == MemberCheck::Verdict::Mismatch) {
        // The member's bytes are not the ones it was stored with: this read
        // fails, and so does every later read of it (those before it cannot
        // be taken back).
        const DamagedBlock failure{checked.unit, checked.ordinal, kCrcMismatch};
        ReportMember(entry, failure);
        throw failure;
    }
    return copied;
}

uint64_t RandomAccessReader::ReadBlocks(int32_t entry, uint64_t offset, uint8_t* out, uint64_t n,
                                        Cursor* cursor, Checked* checked) {
    const MemberBlockSource::Span span = source.MemberSpan(entry);
    checked->unit = span.unit;
    if (offset >= span.size || n == 0) return 0;
    n = std::min(n, span.size - offset);
    const auto starts = source.BlockStarts(span.unit);
    const uint64_t blockCount = starts->size() - 1;

    // The block that holds the first byte: the last start at or before it
    // (blockCount when the blocks end before it).
    uint64_t at = span.start + offset;
    // With starts {0, 100, 250}, offset 100 gives block 1 and offset 250 gives 2, which equals
    // blockCount. Among equal starts the last one wins, so empty blocks are passed over.
    uint64_t ordinal =
        uint64_t(std::upper_bound(starts->begin(), starts->end(), at) - starts->begin()) - 1;
    uint64_t done = 0;
    while (done < n) {
        // Blocks that end before the member does: the source says why.
        if (ordinal >= blockCount) Block(span.unit, ordinal);
        if (ordinal >= blockCount || at < (*starts)[ordinal])
            throw DamagedBlock{span.unit, ordinal, "blocks end before the member"};
        DecodedBlock block = Block(span.unit, ordinal);
        const uint64_t blockStart = (*starts)[ordinal];
        const uint64_t inBlock = at - blockStart;
        if (inBlock >= block->size())
            throw DamagedBlock{span.unit, ordinal, "a block is shorter than its header says"};
        const uint64_t take = std::min<uint64_t>(n - done, block->size() - inBlock);
        std::memcpy(out + done, block->data() + inBlock, take);
        // The whole of the member's part of the block is at hand: it joins
        // the member's check, however little of it this read wanted.
        if (checked->wanted && checked->verdict != MemberCheck::Verdict::Mismatch) {
            // Clips the block to the member, since a unit's block may hold neighbours too. For a
            // block covering 100 to 250 and a member of 50 bytes starting at 120, bytes 120 to 170
            // are added at member offset 0, taken from 20 bytes into the block.
            const uint64_t from = std::max(blockStart, span.start);
            const uint64_t to = std::min(blockStart + block->size(), span.start + span.size);
            checked->ordinal = ordinal;
            checked->verdict = check.Add(entry, span.size, checked->crc, from - span.start,
                                         block->data() + (from - blockStart), to - from);
        }
        done += take;
        at += take;
        // Stays on the last block touched when the read is complete, because Follow starts its
        // window right after that block.
        if (done < n) ++ordinal;
    }
    if (cursor != nullptr) Follow(*cursor, span.unit, *starts, offset, n, ordinal);
    return n;
}

void RandomAccessReader::CheckDirect(int32_t entry, uint64_t offset, const uint8_t* bytes,
                                     uint64_t n, Checked* checked) {
    if (!checked->wanted) return;
    const MemberBlockSource::Span span = source.MemberSpan(entry);
    const auto starts = source.BlockStarts(span.unit);
    checked->unit = span.unit;
    // A direct read has no block of its own, so the block holding its first byte is named in case
    // the check fails.
    checked->ordinal =
        uint64_t(std::upper_bound(starts->begin(), starts->end(), span.start + offset) -
                 starts->begin()) -
        1;
    checked->verdict = check.Add(entry, span.size, checked->crc, offset, bytes, n);
}

// A block already recorded as damaged throws with an empty reason; Report then finds it in the set
// and stays silent. The lock is released before decoding, so slow decodes do not hold up other
// readers.
DecodedBlock RandomAccessReader::Block(uint64_t unit, uint64_t ordinal) {
    {
        std::lock_guard<std::mutex> guard(damageLock);
        if (damaged.count({unit, ordinal}) != 0) throw DamagedBlock{unit, ordinal, ""};
    }
    return cache.Get({unit, ordinal}, [&] { return source.DecodeBlock(unit, ordinal); });
}

void RandomAccessReader::Report(int32_t entry, const DamagedBlock& block) {
    {
        std::lock_guard<std::mutex> guard(damageLock);
        if (!damaged.insert({block.unit, block.ordinal}).second) return;
    }
    // Called after the lock is released, so a slow handler does not block other reads, and one
    // that reads in turn does not deadlock on damageLock.
    if (onDamage) onDamage(entry, block);
}

void RandomAccessReader::ReportMember(int32_t entry, const DamagedBlock& failure) {
    {
        std::lock_guard<std::mutex> guard(damageLock);
        // Once the set is full, further failing members are no longer passed to the handler,
        // though their reads still throw.
        if (failedMembers.size() >= MemberCheck::kFailuresKept) return;
        if (!failedMembers.insert(entry).second) return;
    }
    if (onDamage) onDamage(entry, failure);
}

void RandomAccessReader::Follow(Cursor& cursor, uint64_t unit, const std::vector<uint64_t>& starts,
                                uint64_t offset, uint64_t n, uint64_t last) {
    const uint64_t previous = cursor.next.exchange(offset + n);
    const uint64_t slack = 2 * n;
    // The slack is added to either side rather than subtracted, which avoids unsigned wraparound.
    // With a previous end of 256 KiB and a 128 KiB read, offsets from 0 to 512 KiB count as
    // sequential.
    const bool sequential = previous == UINT64_MAX
                                ? offset == 0 && n >= kSequentialStartBytes
                                : offset + slack >= previous && offset <= previous + slack;
    std::lock_guard<std::mutex> guard(cursor.lock);
    if (!sequential) {
        if (cursor.windowUnit != UINT64_MAX) {
            cursor.epoch->fetch_add(1);
            cursor.windowUnit = UINT64_MAX;
        }
        return;
    }
    if (readahead == nullptr) return;
    // Restarts the window when the unit changes or the reads have caught up with it. Otherwise
    // windowEnd is kept, so blocks already requested are not queued again.
    if (cursor.windowUnit != unit || cursor.windowEnd <= last) {
        cursor.windowUnit = unit;
        cursor.windowEnd = last + 1;
    }
    // The window: the blocks after the last one read, as many as twice the
    // jobs that run at once and half the cache's bytes allow.
    const uint64_t blocks = starts.size() - 1;
    const uint64_t most = 2 * uint64_t(readahead->Parallelism());
    const uint64_t budget = cache.Capacity() / 2;
    uint64_t end = last + 1;
    // starts has one entry more than there are blocks, so end + 1 is a valid index. With a
    // parallelism of 4 and last at 5, the window reaches at most block 13.
    while (end < blocks && end - (last + 1) < most && starts[end + 1] - starts[last + 1] <= budget)
        ++end;
    for (; cursor.windowEnd < end; ++cursor.windowEnd) {
        // On a refusal windowEnd stays at the refused block, and the next sequential read asks for
        // it again.
        if (!Prefetch(unit, cursor.windowEnd, cursor.epoch)) break;
    }
}

// Returns false only when the readahead refuses the job. Damaged and cached blocks return true, so
// the window moves past them.
bool RandomAccessReader::Prefetch(uint64_t unit, uint64_t ordinal,
                                  const std::shared_ptr<std::atomic<uint64_t>>& epoch) {
    {
        std::lock_guard<std::mutex> guard(damageLock);
        if (damaged.count({unit, ordinal}) != 0) return true;
    }
    if (cache.Contains({unit, ordinal})) return true;
    const uint64_t mine = epoch->load();
    // The job holds its own reference to the epoch counter, which therefore outlives a cursor
    // destroyed while the job is queued.
    return readahead->Request([this, unit, ordinal, epoch, mine] {
        if (epoch->load() != mine) return;  // a seek dropped the window
        try {
            if (!cache.Contains({unit, ordinal}))
                cache.Get({unit, ordinal}, [&] { return source.DecodeBlock(unit, ordinal); });
        } catch (...) {
            // Not remembered as damaged: the read that needs the block finds
            // out again and reports it.
        }
    });
}

void RandomAccessReader::Opened(int32_t entry) {
    if (readahead == nullptr) return;
    std::lock_guard<std::mutex> guard(walkLock);
    // After member 10, opening 11 to 14 continues the walk; opening 15, or 10 again, ends it. The
    // first open never follows, so it only sets the starting point.
    const bool follows = lastOpened >= 0 && entry > lastOpened && entry - lastOpened <= kWalkSkip;
    lastOpened = entry;
    if (!follows) {
        walkEpoch->fetch_add(1);
        walkEnd = entry + 1;
        return;
    }
    const int32_t members = source.MemberCount();
    const int32_t most = int32_t(4 * readahead->Parallelism());
    const uint64_t budget = cache.Capacity() / 4;
    walkEnd = std::max(walkEnd, entry + 1);
    try {
        uint64_t ahead = 0;
        // Recounts what earlier opens requested beyond this member, so the budget covers the whole
        // stretch ahead and not just the new requests.
        for (int32_t m = entry + 1; m < walkEnd; ++m)
            ahead += std::min(source.MemberSpan(m).size, kWalkMemberBytes);
        for (; walkEnd < members && walkEnd - entry <= most; ++walkEnd) {
            const uint64_t bytes = std::min(source.MemberSpan(walkEnd).size, kWalkMemberBytes);
            // walkEnd is left at the member that did not fit, so a later open in the walk
            // considers it again.
            if (ahead + bytes > budget) break;
            const int32_t next = walkEnd;
            const std::shared_ptr<std::atomic<uint64_t>> epoch = walkEpoch;
            const uint64_t mine = epoch->load();
            if (!readahead->Request(
                    [this, next, epoch, mine] { PrefetchMember(next, epoch, mine); }))
                break;
            ahead += bytes;
        }
    } catch (const DamagedBlock&) {
        // A member whose layout cannot be read: the walk goes no further.
    }
}

void RandomAccessReader::PrefetchMember(int32_t entry,
                                        const std::shared_ptr<std::atomic<uint64_t>>& epoch,
                                        uint64_t mine) {
    try {
        const MemberBlockSource::Span span = source.MemberSpan(entry);
        if (span.size == 0 || epoch->load() != mine) return;
        const auto starts = source.BlockStarts(span.unit);
        const uint64_t blocks = starts->size() - 1;
        const uint64_t end = span.start + std::min(span.size, kWalkMemberBytes);
        uint64_t k = uint64_t(std::upper_bound(starts->begin(), starts->end(), span.start) -
                              starts->begin()) -
                     1;
        // Takes each block that starts before the byte limit, decoding it whole even where it runs
        // past. The epoch is tested again per block, so a job already running stops between blocks
        // when the walk ends.
        for (; k < blocks && (*starts)[k] < end; ++k) {
            if (epoch->load() != mine) return;  // the walk ended
            {
                std::lock_guard<std::mutex> guard(damageLock);
                if (damaged.count({span.unit, k}) != 0) return;
            }
            const uint64_t unit = span.unit;
            if (!cache.Contains({unit, k}))
                cache.Get({unit, k}, [&] { return source.DecodeBlock(unit, k); });
        }
    } catch (...) {
        // As for the blocks of a window: the read that needs it reports it.
    }
}

}  // namespace duv
