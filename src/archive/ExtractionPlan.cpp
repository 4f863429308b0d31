/*
 * Turns a list of members into steps for whoever decodes them, reading and deciphering the needed
 * blocks into slots along the way. Next either opens a member, which fixes the archive position,
 * the key stream and the bytes to skip, or moves the open member on by at most one block. The
 * position and cipher move together through the reads, so blocks must be read in file order. In a
 * solid archive the unread rest of a block outlives its member, and a following member may go on
 * from it. Read failures become Fail and End steps for that member, and planning goes on with the
 * next.
 */
#include "archive/ExtractionPlan.h"

#include <algorithm>

#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/LittleEndian.h"
#include "stream/ReadFailure.h"

namespace duv {

ExtractionPlan::ExtractionPlan(const ByteSource& source, const ArchiveIndex& archive,
                               const BlockIndex* solid, std::vector<uint32_t> members)
    : source(source), archive(archive), solid(solid), members(std::move(members)) {
    Require(!archive.solid || solid != nullptr, ReadError::Corrupt, "no block index");
}

// Takes effect when a member begins, so it has to be called before the first Next.
void ExtractionPlan::SetRange(uint64_t offset, uint64_t length, bool fromFirstBlock) {
    ranged = true;
    rangeOffset = offset;
    rangeLength = length;
    rangeFromFirstBlock = fromFirstBlock;
}

ExtractionPlan::Advance ExtractionPlan::Next(std::deque<PlanStep>& steps, BlockSlot* slot) {
    if (!inMember) return BeginMember(steps);
    // Returns before any state changes, so the caller can repeat the call once a slot is free. A
    // solid member asks for a slot even when the rest of the current block would do.
    if (slot == nullptr) return Advance::NeedSlot;
    try {
        return archive.solid ? ContinueSolid(steps, *slot) : ContinueOrdinary(steps, *slot);
    } catch (const ReadFailure& failure) {
        // The cipher may have run past position when a read fails halfway through a block.
        // Dropping the block and the resume point makes the next solid member take both afresh
        // from the index.
        steps.emplace_back(member, failure.Result());
        EndMember(steps);
        blockLeft = 0;
        resumeIndex = -1;
        return Advance::Steps;
    }
}

ExtractionPlan::Advance ExtractionPlan::BeginMember(std::deque<PlanStep>& steps) {
    if (next == members.size()) return Advance::Done;
    member = members[next++];
    steps.emplace_back(PlanStep::Op::Begin, member);
    // A size its data could not hold fails before a byte is read, as it does
    // in the sequential reader.
    ReadResult declared = archive.CheckMember(member, source.Size());
    if (!declared.Ok()) {
        steps.emplace_back(member, std::move(declared));
        EndMember(steps);
        blockLeft = 0;
        resumeIndex = -1;
        return Advance::Steps;
    }
    const uint64_t size = archive.entries[member].size;
    if (ranged) {
        // For a member of 1000 bytes, offset 0 with length 1000 is whole, while offset 0 with
        // length 500 is partial.
        partial = rangeOffset != 0 || rangeLength < size;
        if (rangeOffset >= size || rangeLength == 0) {
            steps.emplace_back(PlanStep::Op::End, member, 1);
            return Advance::Steps;
        }
        try {
            BeginRange();
        } catch (const ReadFailure& failure) {
            steps.emplace_back(member, failure.Result());
            EndMember(steps);
        }
        return Advance::Steps;
    }
    // An empty member reads nothing and leaves the solid block state and resumeIndex alone, so the
    // member after it can still resume.
    if (size == 0) {
        steps.emplace_back(PlanStep::Op::End, member);
        return Advance::Steps;
    }
    inMember = true;
    remaining = size;
    skip = 0;
    if (!archive.solid) {
        position = archive.memberOffsets[member];
        if (archive.encrypted) cipher.SetKey(archive.MemberKey(member));
        return Advance::Steps;
    }
    // Has to be asked before resumeIndex is cleared. When it holds, position, cipher, blockLeft
    // and blockOffset stay as the last member left them.
    const bool resume = ResumesSolid(member);
    resumeIndex = -1;
    if (!resume) {
        blockLeft = 0;
        const uint32_t k = solid->MemberBlock(member);
        if (k >= solid->BlockCount()) {
            steps.emplace_back(
                member, ReadResult{ReadError::Truncated, "the data area ends before this member"});
            EndMember(steps);
            return Advance::Steps;
        }
        position = solid->Block(k).filePosition;
        if (archive.encrypted) cipher = solid->CipherAt(k);
        skip = solid->MemberOffsetInBlock(member);
    }
    return Advance::Steps;
}

// Where the range's first byte is: the block that holds it (found by
// scanning the member's block headers) with the key stream there, and the
// bytes of that block before it.
void ExtractionPlan::BeginRange() {
    const uint64_t size = archive.entries[member].size;
    inMember = true;
    // BeginMember has made sure that rangeOffset is below size, so the subtraction cannot wrap,
    // and offset plus length is never formed. Size 1000, offset 900 and length 500 leave 100
    // bytes.
    remaining = std::min(rangeLength, size - rangeOffset);
    GcaCipher keyed;
    if (archive.encrypted) keyed.SetKey(archive.MemberKey(member));
    if (archive.solid) {
        const uint32_t first = solid->MemberBlock(member);
        Require(first < solid->BlockCount(), ReadError::Truncated,
                "the data area ends before this member");
        // Counted in decoded bytes of the whole solid sequence. With the first block at 1000, the
        // member 200 into it and a range offset of 5000, start is 6200; if the block holding it
        // begins at 6000, skip is 200. From the first block, start is 1200 and skip is 200 + 5000
        // = 5200, which is used up over several blocks.
        const uint64_t start = solid->Block(first).decodedOffset +
                               solid->MemberOffsetInBlock(member) +
                               (rangeFromFirstBlock ? 0 : rangeOffset);
        const size_t k = solid->FindBlock(start);
        Require(k < solid->BlockCount(), ReadError::Truncated,
                "the data area ends before this member");
        position = solid->Block(k).filePosition;
        if (archive.encrypted) cipher = solid->CipherAt(k);
        skip = start - solid->Block(k).decodedOffset + (rangeFromFirstBlock ? rangeOffset : 0);
        blockLeft = 0;
        return;
    }
    position = archive.memberOffsets[member];
    cipher = keyed;
    if (!archive.compressed) {
        // Stored bytes map one to one to the file, so position and key stream jump straight to the
        // offset and nothing is skipped.
        position += rangeOffset;
        if (archive.encrypted) AdvanceKeystream(cipher, rangeOffset);
        return;
    }
    skip = rangeOffset;
    if (rangeFromFirstBlock) return;
    BlockIndex blocks(position, size, archive.encrypted ? &keyed : nullptr, false);
    // Scans only as far as the range needs. An offset of 5000 in a block that begins at 4096
    // leaves a skip of 904.
    blocks.ScanTo(source, rangeOffset);
    const size_t k = blocks.FindBlock(rangeOffset);
    Require(k < blocks.BlockCount(), ReadError::Truncated,
            "the archive ends inside its member data");
    position = blocks.Block(k).filePosition;
    if (archive.encrypted) cipher = blocks.CipherAt(k);
    skip = rangeOffset - blocks.Block(k).decodedOffset;
}

// The sequential reader goes on where it stopped when the members between
// the last one extracted and this one hold no bytes and this one begins where
// the decoding stands: inside the block last read, or at the next block.
bool ExtractionPlan::ResumesSolid(uint32_t i) const {
    if (resumeIndex < 0 || resumeIndex > int64_t(i)) return false;
    for (uint32_t j = uint32_t(resumeIndex); j < i; ++j) {
        if (archive.entries[j].size != 0) return false;
    }
    const uint32_t offset = solid->MemberOffsetInBlock(i);
    // Inside a block the member must begin exactly at the next undealt byte. With the block used
    // up, it must begin a block that lies at position.
    if (blockLeft != 0) return offset == blockOffset;
    const uint32_t k = solid->MemberBlock(i);
    return offset == 0 && k < solid->BlockCount() && solid->Block(k).filePosition == position;
}

ExtractionPlan::Advance ExtractionPlan::ContinueOrdinary(std::deque<PlanStep>& steps,
                                                         BlockSlot& slot) {
    uint32_t size = 0;
    if (!archive.compressed) {
        size = uint32_t(std::min<uint64_t>(remaining, kStoredChunkSize));
        slot.Reserve();
        ReadDeciphered(position, slot.input.get(), size);
        position += size;
        slot.kind = BlockSlot::Kind::Plain;
        slot.plainOffset = 0;
    } else {
        // Each unknown header moves position on, so the loop ends at a known block or with the
        // Truncated failure at the end of the source.
        while (!ReadBlock(slot, false)) {
        }
        size = slot.header.blockSize;
    }
    slot.sequence = sequence++;
    steps.emplace_back(PlanStep::Op::NextBlock, member);
    // Bytes before a range's first one.
    const uint32_t passed = uint32_t(std::min<uint64_t>(size, skip));
    if (passed != 0) steps.emplace_back(PlanStep::Op::Skip, member, passed);
    skip -= passed;
    size -= passed;
    const uint32_t take = uint32_t(std::min<uint64_t>(size, skip == 0 ? remaining : 0));
    // An empty block still gets a Take of 0, so a Skip or a Take follows each NextBlock here.
    if (take != 0 || passed == 0) steps.emplace_back(PlanStep::Op::Take, member, take);
    // Compares with remaining before this Take is subtracted. With 100 bytes remaining and 150 in
    // the block, the steps are Take 100, Fail, End. A partial range may stop inside a block, so it
    // is exempt.
    if (skip == 0 && size > remaining && !(ranged && partial)) {
        steps.emplace_back(member, ReadResult{ReadError::ShortWrite,
                                              "the blocks hold more than the member's size"});
    }
    remaining -= take;
    if (skip == 0 && remaining == 0) EndMember(steps);
    return Advance::SlotRead;
}

ExtractionPlan::Advance ExtractionPlan::ContinueSolid(std::deque<PlanStep>& steps,
                                                      BlockSlot& slot) {
    bool read = false;
    // The slot is used only when the current block is used up; otherwise the result is Steps and
    // the slot stays free. Bytes beyond the member are no error here, as they belong to later
    // members.
    if (blockLeft == 0) {
        ReadBlock(slot, true);
        slot.sequence = sequence++;
        steps.emplace_back(PlanStep::Op::NextBlock, member);
        blockLeft = slot.header.blockSize;
        blockOffset = 0;
        read = true;
    }
    const uint32_t passed = uint32_t(std::min<uint64_t>(blockLeft, skip));
    if (passed != 0) steps.emplace_back(PlanStep::Op::Skip, member, passed);
    skip -= passed;
    const uint32_t take =
        uint32_t(std::min<uint64_t>(blockLeft - passed, skip == 0 ? remaining : 0));
    if (take != 0) steps.emplace_back(PlanStep::Op::Take, member, take);
    remaining -= take;
    // blockLeft and blockOffset always add up to the block's size.
    blockLeft -= passed + take;
    blockOffset += passed + take;
    if (skip == 0 && remaining == 0) {
        EndMember(steps);
        resumeIndex = int64_t(member) + 1;
    }
    return read ? Advance::SlotRead : Advance::Steps;
}

// Reads the block at position into the slot; false for an 8-byte header
// whose magic is unknown (passed over, or damage when strictMagic).
bool ExtractionPlan::ReadBlock(BlockSlot& slot, bool strictMagic) {
    slot.Reserve();
    uint8_t* block = slot.input.get();
    // The header must be deciphered before its full length and payload size are known, hence three
    // reads, each taking up the key stream where the last one stopped.
    ReadDeciphered(position, block, kStoredHeaderSize);
    const uint32_t headerSize = BlockDecoder::HeaderSize(LittleEndian::Load32(block));
    if (headerSize == 0) {
        Require(!strictMagic, ReadError::Corrupt, "unrecognised block magic");
        position += kStoredHeaderSize;
        return false;
    }
    ReadDeciphered(position + kStoredHeaderSize, block + kStoredHeaderSize,
                   headerSize - kStoredHeaderSize);
    uint32_t payload = 0;
    slot.header = BlockDecoder::ParseHeader(block, &payload);
    ReadDeciphered(position + headerSize, block + headerSize, payload);
    // Moves only after all the reads have succeeded, so position is always the start of a block or
    // header.
    position += uint64_t{headerSize} + payload;
    const bool plain = slot.header.magic == kMagicStoredBlock;
    slot.kind = plain ? BlockSlot::Kind::Plain : BlockSlot::Kind::Coded;
    slot.plainOffset = kStoredHeaderSize;
    return true;
}

void ExtractionPlan::ReadDeciphered(uint64_t at, uint8_t* into, uint32_t count) {
    // A short read throws before the key stream is run over the buffer.
    if (source.ReadAt(at, into, count) != count) {
        throw ReadFailure(ReadError::Truncated, "the archive ends inside its member data");
    }
    if (archive.encrypted) CipherInRuns(cipher, into, count);
}

void ExtractionPlan::EndMember(std::deque<PlanStep>& steps) {
    // A count of 1 marks a member whose bytes were not all taken, so its CRC-32 is not to be
    // checked.
    steps.emplace_back(PlanStep::Op::End, member, ranged && partial ? 1 : 0);
    inMember = false;
}

}  // namespace duv
