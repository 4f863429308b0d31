#include "archive/ExtractionPlan.h"

#include <algorithm>

#include "archive/BlockRead.h"
#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/LittleEndian.h"
#include "stream/ReadFailure.h"

namespace duv {

ExtractionPlan::ExtractionPlan(const ByteSource& source, const ArchiveIndex& archive,
                               const BlockIndex* solid, std::vector<uint32_t> members)
    : source(source), reads(source), archive(archive), solid(solid), members(std::move(members)) {
    Require(!archive.solid || solid != nullptr, ReadError::Corrupt, "no block index");
}

ExtractionPlan::Advance ExtractionPlan::Next(std::deque<PlanStep>& steps, BlockSlot* slot) {
    if (!inMember) return BeginMember(steps);
    if (slot == nullptr) return Advance::NeedSlot;
    try {
        return archive.solid ? ContinueSolid(steps, *slot) : ContinueOrdinary(steps, *slot);
    } catch (const ReadFailure& failure) {
        steps.emplace_back(member, failure.Result());
        EndMember(steps);
        blockLeft = 0;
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
        return Advance::Steps;
    }
    const uint64_t size = archive.entries[member].size;
    if (size == 0) {
        // Nothing is read and, as in the sequential reader, nothing compared.
        steps.emplace_back(PlanStep::Op::End, member, PlanStep::kEndUnchecked);
        return Advance::Steps;
    }
    inMember = true;
    remaining = size;
    skip = 0;
    if (!archive.solid) {
        position = archive.memberOffsets[member];
        if (archive.encrypted) cipher.SetKey(archive.MemberKey(member));
        if (archive.compressed) steps.emplace_back(PlanStep::Op::Reset, member);
        return Advance::Steps;
    }
    const uint32_t k = solid->MemberBlock(member);
    if (k >= solid->BlockCount()) {
        steps.emplace_back(
            member, ReadResult{ReadError::Truncated, "the data area ends before this member"});
        EndMember(steps);
        return Advance::Steps;
    }
    const uint64_t runStart = solid->Block(k).decodedOffset + solid->MemberOffsetInBlock(member);
    if (resumeValid && runStart >= runPosition && runStart - runPosition <= blockLeft) {
        // The member begins in the rest of the block last decoded, or right
        // after it: the sequential reader passes over the bytes between and
        // reads on, without seeking.
        skip = runStart - runPosition;
    } else {
        blockLeft = 0;
        position = solid->Block(k).filePosition;
        if (archive.encrypted) cipher = solid->CipherAt(k);
        skip = solid->MemberOffsetInBlock(member);
        if (k == 0) steps.emplace_back(PlanStep::Op::Reset, member);
    }
    // Valid again once this member is planned to its end.
    resumeValid = false;
    runPosition = runStart + size;
    return Advance::Steps;
}

void ExtractionPlan::RestartAt(size_t listed) {
    next = std::min(listed, members.size());
    inMember = false;
    resumeValid = false;
    blockLeft = 0;
}

ExtractionPlan::Advance ExtractionPlan::ContinueOrdinary(std::deque<PlanStep>& steps,
                                                         BlockSlot& slot) {
    uint32_t size = 0;
    if (!archive.compressed) {
        size = uint32_t(std::min<uint64_t>(remaining, kStoredChunkSize));
        uint8_t* input = slot.ReserveInput(size);
        SourceBlockInput in(reads, position, archive.encrypted ? &cipher : nullptr);
        in.Read(input, size);
        position = in.Position();
        slot.kind = BlockSlot::Kind::Plain;
        slot.header = BlockHeader{};
        slot.header.blockSize = size;
        slot.plainOffset = 0;
        slot.result = ReadResult{};
    } else {
        while (!ReadBlock(slot, false)) {
        }
        size = slot.header.blockSize;
    }
    slot.sequence = sequence++;
    steps.emplace_back(PlanStep::Op::NextBlock, member);
    const uint32_t take = uint32_t(std::min<uint64_t>(size, remaining));
    // A Take even of nothing, so the block's failure reaches the member.
    steps.emplace_back(PlanStep::Op::Take, member, take);
    if (size > remaining) {
        steps.emplace_back(member, ReadResult{ReadError::ShortWrite,
                                              "the blocks hold more than the member's size"});
    }
    remaining -= take;
    // The next member's blocks start on an empty table.
    slot.endsRun = remaining == 0;
    if (remaining == 0) EndMember(steps);
    return Advance::SlotRead;
}

ExtractionPlan::Advance ExtractionPlan::ContinueSolid(std::deque<PlanStep>& steps,
                                                      BlockSlot& slot) {
    bool read = false;
    if (blockLeft == 0) {
        ReadBlock(slot, true);
        slot.endsRun = false;
        slot.sequence = sequence++;
        steps.emplace_back(PlanStep::Op::NextBlock, member);
        blockLeft = slot.header.blockSize;
        read = true;
    }
    const uint32_t passed = uint32_t(std::min<uint64_t>(blockLeft, skip));
    if (passed != 0) steps.emplace_back(PlanStep::Op::Skip, member, passed);
    skip -= passed;
    const uint32_t take =
        uint32_t(std::min<uint64_t>(blockLeft - passed, skip == 0 ? remaining : 0));
    if (take != 0) steps.emplace_back(PlanStep::Op::Take, member, take);
    remaining -= take;
    blockLeft -= passed + take;
    if (skip == 0 && remaining == 0) {
        EndMember(steps);
        resumeValid = true;
    }
    return read ? Advance::SlotRead : Advance::Steps;
}

// Reads the block at position into the slot; false for an 8-byte header
// whose magic is unknown (passed over, or damage when strictMagic).
bool ExtractionPlan::ReadBlock(BlockSlot& slot, bool strictMagic) {
    SourceBlockInput in(reads, position, archive.encrypted ? &cipher : nullptr);
    const BlockHead head = ReadBlockHead(in, slot.ReserveInput(kParamHeaderSize));
    if (head.headerSize == 0) {
        Require(!strictMagic, ReadError::Corrupt, "unrecognised block magic");
        position = in.Position();
        return false;
    }
    uint8_t* input = slot.ReserveInput(head.headerSize + head.payload, head.headerSize);
    in.Read(input + head.headerSize, head.payload);
    position = in.Position();
    slot.header = head.header;
    const bool plain = slot.header.magic == kMagicStoredBlock;
    slot.kind = plain ? BlockSlot::Kind::Plain : BlockSlot::Kind::Coded;
    if (!plain) slot.ReserveOutput(std::max<uint32_t>(slot.header.blockSize, 1));
    slot.plainOffset = kStoredHeaderSize;
    // A plain slot is never decoded: nothing of the block it held before may stay.
    slot.result = ReadResult{};
    return true;
}

void ExtractionPlan::EndMember(std::deque<PlanStep>& steps) {
    steps.emplace_back(PlanStep::Op::End, member);
    inMember = false;
}

}  // namespace duv
