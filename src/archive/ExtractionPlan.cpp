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
    if (!early.empty() && !archive.solid && TakeEarly()) {
        PlanOrdinary(steps, earlySize);
        return Advance::EarlyRead;
    }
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
    ReadOrdinary(slot, position, cipher);
    // The next member's blocks start on an empty table.
    slot.endsRun = slot.header.blockSize >= remaining;
    PlanOrdinary(steps, slot.header.blockSize);
    return Advance::SlotRead;
}

// The next block (or stored chunk) of the member at `at` into slot.
void ExtractionPlan::ReadOrdinary(BlockSlot& slot, uint64_t& at, GcaCipher& key) {
    if (!archive.compressed) {
        const uint32_t size = uint32_t(std::min<uint64_t>(remaining, kStoredChunkSize));
        uint8_t* input = slot.ReserveInput(size);
        SourceBlockInput in(reads, at, archive.encrypted ? &key : nullptr);
        in.Read(input, size);
        at = in.Position();
        slot.kind = BlockSlot::Kind::Plain;
        slot.header = BlockHeader{};
        slot.header.blockSize = size;
        slot.plainOffset = 0;
        slot.result = ReadResult{};
    } else {
        while (!ReadBlock(slot, false, at, key)) {
        }
    }
    slot.sequence = sequence++;
}

// The steps of a member's block of size bytes, just read (a block read
// early may be decoding: its slot is not touched).
void ExtractionPlan::PlanOrdinary(std::deque<PlanStep>& steps, uint32_t size) {
    steps.emplace_back(PlanStep::Op::NextBlock, member);
    const uint32_t take = uint32_t(std::min<uint64_t>(size, remaining));
    // A Take even of nothing, so the block's failure reaches the member.
    steps.emplace_back(PlanStep::Op::Take, member, take);
    if (size > remaining) {
        steps.emplace_back(member, ReadResult{ReadError::ShortWrite,
                                              "the blocks hold more than the member's size"});
    }
    remaining -= take;
    if (remaining == 0) EndMember(steps);
}

std::vector<size_t> ExtractionPlan::EarlyCandidates(size_t count) const {
    std::vector<size_t> places;
    if (archive.solid || !archive.compressed) return places;
    for (size_t listed = next; listed < members.size(); ++listed) {
        const uint32_t i = members[listed];
        if (archive.entries[i].size >= kEarlyReadSize &&
            archive.CheckMember(i, source.Size()).Ok()) {
            places.push_back(listed);
        }
    }
    const auto longer = [&](size_t a, size_t b) {
        const uint64_t sizeA = archive.entries[members[a]].size;
        const uint64_t sizeB = archive.entries[members[b]].size;
        return sizeA != sizeB ? sizeA > sizeB : a < b;
    };
    const size_t kept = std::min(count, places.size());
    std::partial_sort(places.begin(), places.begin() + kept, places.end(), longer);
    places.resize(kept);
    return places;
}

bool ExtractionPlan::ReadEarly(size_t listed, BlockSlot& slot) {
    auto found = std::find_if(early.begin(), early.end(),
                              [&](const Early& e) { return e.listed == listed; });
    Early first;
    if (found == early.end()) {
        const uint32_t i = members[listed];
        first.listed = listed;
        first.position = archive.memberOffsets[i];
        if (archive.encrypted) first.cipher.SetKey(archive.MemberKey(i));
        first.left = archive.entries[i].size;
    }
    Early& member = found == early.end() ? first : *found;
    if (member.left == 0) return false;
    // Read on copies: a failed read leaves the member where its blocks read
    // early end (at its start when there are none), to be read on from
    // there in its turn.
    uint64_t at = member.position;
    GcaCipher key = member.cipher;
    try {
        // remaining only sizes stored chunks, never read early.
        ReadOrdinary(slot, at, key);
    } catch (const ReadFailure&) {
        return false;
    }
    member.slots.push_back({&slot, slot.header.blockSize});
    member.position = at;
    member.cipher = key;
    member.left -= std::min<uint64_t>(member.left, slot.header.blockSize);
    slot.endsRun = member.left == 0;
    // A member is only listed here with a block read early.
    if (found == early.end()) early.push_back(std::move(first));
    return true;
}

// The member being planned goes on with a block read early, if one is left:
// earlySlot; past the last of them the plan reads on where they end.
bool ExtractionPlan::TakeEarly() {
    const auto found = std::find_if(early.begin(), early.end(),
                                    [&](const Early& e) { return e.listed == next - 1; });
    if (found == early.end()) return false;
    earlySlot = found->slots.front().slot;
    earlySize = found->slots.front().size;
    found->slots.pop_front();
    if (found->slots.empty()) {
        position = found->position;
        cipher = found->cipher;
        early.erase(found);
    }
    return true;
}

ExtractionPlan::Advance ExtractionPlan::ContinueSolid(std::deque<PlanStep>& steps,
                                                      BlockSlot& slot) {
    bool read = false;
    if (blockLeft == 0) {
        ReadBlock(slot, true, position, cipher);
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

// Reads the block at `at` into the slot; false for an 8-byte header
// whose magic is unknown (passed over, or damage when strictMagic).
bool ExtractionPlan::ReadBlock(BlockSlot& slot, bool strictMagic, uint64_t& at, GcaCipher& key) {
    SourceBlockInput in(reads, at, archive.encrypted ? &key : nullptr);
    const BlockHead head = ReadBlockHead(in, slot.ReserveInput(kParamHeaderSize));
    if (head.headerSize == 0) {
        Require(!strictMagic, ReadError::Corrupt, "unrecognised block magic");
        at = in.Position();
        return false;
    }
    uint8_t* input = slot.ReserveInput(head.headerSize + head.payload, head.headerSize);
    in.Read(input + head.headerSize, head.payload);
    at = in.Position();
    slot.header = head.header;
    const bool plain = slot.header.magic == kMagicStoredBlock;
    slot.kind = plain ? BlockSlot::Kind::Plain : BlockSlot::Kind::Coded;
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
