#include "archive/RandomAccessReader.h"

#include <algorithm>
#include <cstring>

namespace duv {

uint64_t RandomAccessReader::Read(int32_t entry, uint64_t offset, void* out, uint64_t n,
                                  Cursor* cursor) {
    Checked checked;
    uint64_t copied = 0;
    try {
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
    if (span.size == 0) {
        if (checked->wanted) checked->verdict = check.Add(entry, 0, checked->crc, 0, nullptr, 0);
        return 0;
    }
    if (offset >= span.size || n == 0) return 0;
    n = std::min(n, span.size - offset);
    const auto starts = source.BlockStarts(span.unit);
    const uint64_t blockCount = starts->size() - 1;

    // The block that holds the first byte: the last start at or before it
    // (blockCount when the blocks end before it).
    uint64_t at = span.start + offset;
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
            const uint64_t from = std::max(blockStart, span.start);
            const uint64_t to = std::min(blockStart + block->size(), span.start + span.size);
            checked->ordinal = ordinal;
            checked->verdict = check.Add(entry, span.size, checked->crc, from - span.start,
                                         block->data() + (from - blockStart), to - from);
        }
        done += take;
        at += take;
        if (done < n) ++ordinal;
    }
    const bool sequential = cursor != nullptr && cursor->next.exchange(offset + n) == offset;
    if (sequential && ordinal + 1 < blockCount) ReadAhead(span.unit, ordinal + 1);
    return n;
}

void RandomAccessReader::CheckDirect(int32_t entry, uint64_t offset, const uint8_t* bytes,
                                     uint64_t n, Checked* checked) {
    if (!checked->wanted) return;
    const MemberBlockSource::Span span = source.MemberSpan(entry);
    const auto starts = source.BlockStarts(span.unit);
    checked->unit = span.unit;
    checked->ordinal =
        uint64_t(std::upper_bound(starts->begin(), starts->end(), span.start + offset) -
                 starts->begin()) -
        1;
    checked->verdict = check.Add(entry, span.size, checked->crc, offset, bytes, n);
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
        if (!damaged.insert({block.unit, block.ordinal}).second) return;
    }
    if (onDamage) onDamage(entry, block);
}

void RandomAccessReader::ReportMember(int32_t entry, const DamagedBlock& failure) {
    {
        std::lock_guard<std::mutex> guard(damageLock);
        if (failedMembers.size() >= MemberCheck::kFailuresKept) return;
        if (!failedMembers.insert(entry).second) return;
    }
    if (onDamage) onDamage(entry, failure);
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
