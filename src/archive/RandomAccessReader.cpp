/*
 * Serves a byte range by asking the source for a direct copy first and otherwise walking the
 * blocks that cover it. ReadBlocks takes each block through Block, which refuses known damaged
 * ones and lets the cache call the source's decoder. A DamagedBlock from either path passes
 * through Report on its way to the caller. The lock covers only the damage set, never a decode or
 * the handler.
 */
#include "archive/RandomAccessReader.h"

#include <algorithm>
#include <cstring>

namespace duv {

uint64_t RandomAccessReader::Read(int32_t entry, uint64_t offset, void* out, uint64_t n,
                                  Cursor* cursor) {
    try {
        uint64_t copied = 0;
        // A direct read returns before the cursor is touched, so it neither records a position nor
        // starts readahead.
        if (source.ReadDirect(entry, offset, out, n, &copied)) return copied;
        return ReadBlocks(entry, offset, static_cast<uint8_t*>(out), n, cursor);
    } catch (const DamagedBlock& block) {
        Report(entry, block);
        throw;
    }
}

uint64_t RandomAccessReader::ReadBlocks(int32_t entry, uint64_t offset, uint8_t* out, uint64_t n,
                                        Cursor* cursor) {
    const MemberBlockSource::Span span = source.MemberSpan(entry);
    if (offset >= span.size || n == 0) return 0;
    n = std::min(n, span.size - offset);
    const auto starts = source.BlockStarts(span.unit);
    const uint64_t blockCount = starts->size() - 1;

    // The block that holds the first byte: the last start at or before it
    // (blockCount when the blocks end before it).
    uint64_t at = span.start + offset;
    // With starts {0, 100, 250} and at = 100, upper_bound points at index 2, so ordinal is 1. At
    // 250 it gives 2, which equals blockCount and lies past the last block.
    uint64_t ordinal =
        uint64_t(std::upper_bound(starts->begin(), starts->end(), at) - starts->begin()) - 1;
    uint64_t done = 0;
    while (done < n) {
        // Blocks that end before the member does: the source says why.
        if (ordinal >= blockCount) Block(span.unit, ordinal);
        // If the previous block decoded shorter than the gap between its starts, at still lies
        // before this block's start, and the subtraction below would wrap.
        if (ordinal >= blockCount || at < (*starts)[ordinal])
            throw DamagedBlock{span.unit, ordinal, "blocks end before the member"};
        DecodedBlock block = Block(span.unit, ordinal);
        const uint64_t inBlock = at - (*starts)[ordinal];
        if (inBlock >= block->size())
            throw DamagedBlock{span.unit, ordinal, "a block is shorter than its header says"};
        const uint64_t take = std::min<uint64_t>(n - done, block->size() - inBlock);
        std::memcpy(out + done, block->data() + inBlock, take);
        done += take;
        at += take;
        if (done < n) ++ordinal;
    }
    // One exchange stores this read's end and tests the previous one: after a read of 0 to 4096, a
    // read at offset 4096 counts as sequential.
    const bool sequential = cursor != nullptr && cursor->next.exchange(offset + n) == offset;
    if (sequential && ordinal + 1 < blockCount) ReadAhead(span.unit, ordinal + 1);
    return n;
}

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
        // A failed insert means the block was reported before. The lock is released before the
        // handler runs, so a handler may read again without deadlocking.
        if (!damaged.insert({block.unit, block.ordinal}).second) return;
    }
    if (onDamage) onDamage(entry, block);
}

void RandomAccessReader::ReadAhead(uint64_t unit, uint64_t ordinal) {
    if (readahead == nullptr || cache.Contains({unit, ordinal})) return;
    readahead->Request([this, unit, ordinal] {
        try {
            if (!cache.Contains({unit, ordinal}))
                cache.Get({unit, ordinal}, [&] { return source.DecodeBlock(unit, ordinal); });
        } catch (...) {
            // Not remembered as damaged: the read that needs the block finds
            // out again and reports it.
        }
    });
}

}  // namespace duv
