#pragma once
// What the sequential reader does to extract a list of members, as a stream
// of steps, and the archive reads that go with them: every block (or stored
// chunk) it would read, in its order, is read into a slot, and the steps tell
// how the decoded bytes of those slots are dealt out to the members.
//
//   Begin(i)        member i starts (its CRC-32 starts at 0)
//   Reset           the LZP table starts empty here (an ordinary member's
//                   blocks, a solid data area read from its first block)
//   NextBlock       the next slot in sequence becomes the current block
//   Take(i, n)      the next n bytes of the current block belong to member i
//   Skip(i, n)      the next n bytes precede member i's first byte
//   Fail(i, error)  member i fails (a read failed, or its blocks overrun it)
//   End(i)          member i is complete (count kEndUnchecked: without the
//                   CRC-32 comparison, as for a member of size 0)
//
// An ordinary archive runs each member's own blocks (or stored chunks) under
// its own key. A solid archive runs one block sequence: a member that begins
// in the rest of the block last decoded, or right after it, goes on from
// there (the bytes between are passed over), as the sequential reader does;
// any other member starts again at the block its first byte is in, with the
// key stream saved there.
//
// The plan runs ahead of the decoding and cannot know that a block will fail.
// The sequential reader stops reading a member at its first failure and
// starts the next one afresh at its own block; whoever carries out the steps
// does the same by dropping what was planned after the failure and calling
// RestartAt with the next member's place in the list. Blocks are read whole
// and deciphered here, in file order; decoding is left to whoever takes the
// slots. The plan never holds more than one member's position (and those of
// the blocks read early): memory does not grow with the archive.
//
// Reading early: in an ordinary archive a member's blocks depend on nothing
// before them, so the first blocks of a long member far down the list may be
// read (and decoded) before the members ahead of it, the same bytes the plan
// would read there: a long block at the archive's end, which decodes for
// longer than all the small ones before it, no longer starts last and
// finishes alone. The plan takes such slots in their turn; the steps are the
// same.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "archive/ArchiveIndex.h"
#include "archive/BlockIndex.h"
#include "archive/BlockSlot.h"
#include "archive/ChunkedSource.h"
#include "crypto/GcaCipher.h"
#include "stream/ByteSource.h"

namespace duv {

struct PlanStep {
    enum class Op : uint8_t { Begin, Reset, NextBlock, Take, Skip, Fail, End };
    static constexpr uint32_t kEndUnchecked = 1;
    PlanStep(Op op, uint32_t member, uint32_t count = 0) : op(op), member(member), count(count) {}
    PlanStep(uint32_t member, ReadResult failure)
        : op(Op::Fail), member(member), failure(std::move(failure)) {}

    Op op;
    uint32_t member = 0;
    uint32_t count = 0;
    ReadResult failure;  // Fail
};

class ExtractionPlan {
  public:
    enum class Advance : uint8_t {
        Steps,      // steps were added, no slot was used
        SlotRead,   // the slot was filled (and steps added)
        NeedSlot,   // nothing done: the next step reads a block
        Done,       // every member is planned
        EarlyRead,  // the slot read early for this block was taken (EarlySlot)
    };

    // members: entry numbers in the order they are extracted. solid: the data
    // area's block index (required for a solid archive).
    ExtractionPlan(const ByteSource& source, const ArchiveIndex& archive, const BlockIndex* solid,
                   std::vector<uint32_t> members);

    // One move of the plan; slot may be null when none is free.
    Advance Next(std::deque<PlanStep>& steps, BlockSlot* slot);
    // Plans again from members[listed] on, as the sequential reader goes on
    // after a member that failed: from that member's own block.
    void RestartAt(size_t listed);

    // The places in the list of the members (at most count) whose blocks
    // are worth reading early, the longest first: in an ordinary coded
    // archive, members of kEarlyReadSize bytes or more not planned yet.
    std::vector<size_t> EarlyCandidates(size_t count) const;
    // Reads the next block of members[listed] not read yet into slot; false
    // when the member has no bytes left for one or the read fails (the
    // member is then read on in its turn, and fails there).
    bool ReadEarly(size_t listed, BlockSlot& slot);
    // The slot of the last EarlyRead.
    BlockSlot* EarlySlot() const { return earlySlot; }
    static constexpr uint64_t kEarlyReadSize = 256 << 10;

  private:
    Advance BeginMember(std::deque<PlanStep>& steps);
    Advance ContinueOrdinary(std::deque<PlanStep>& steps, BlockSlot& slot);
    Advance ContinueSolid(std::deque<PlanStep>& steps, BlockSlot& slot);
    bool ResumesSolid(uint32_t i) const;
    void ReadOrdinary(BlockSlot& slot, uint64_t& at, GcaCipher& key);
    bool ReadBlock(BlockSlot& slot, bool strictMagic, uint64_t& at, GcaCipher& key);
    void PlanOrdinary(std::deque<PlanStep>& steps, uint32_t size);
    bool TakeEarly();
    void EndMember(std::deque<PlanStep>& steps);

    const ByteSource& source;
    ChunkedSource reads;  // the source, read through chunks
    const ArchiveIndex& archive;
    const BlockIndex* solid;
    std::vector<uint32_t> members;
    size_t next = 0;

    bool inMember = false;
    uint32_t member = 0;
    uint64_t skip = 0;       // bytes before the member's first (solid)
    uint64_t remaining = 0;  // member bytes not yet planned
    uint64_t position = 0;   // next archive byte to read
    GcaCipher cipher;        // at position, when enciphered
    uint64_t sequence = 0;   // slots filled

    // Solid: the bytes left in the block last read, and the decoded offset
    // of the next byte after the member planned last (meaningful while
    // resumeValid: that member was planned to its end).
    uint32_t blockLeft = 0;
    uint64_t runPosition = 0;
    bool resumeValid = false;

    // A member's first blocks read early (their slots may be decoding: each
    // block's size is kept apart), not yet taken, and where its reading goes
    // on after them.
    struct EarlyBlock {
        BlockSlot* slot;
        uint32_t size;
    };
    struct Early {
        size_t listed = 0;
        std::deque<EarlyBlock> slots;
        uint64_t position = 0;
        GcaCipher cipher;
        uint64_t left = 0;  // the member's bytes after those blocks
    };
    std::vector<Early> early;
    BlockSlot* earlySlot = nullptr;  // the last taken, and its size
    uint32_t earlySize = 0;
};

}  // namespace duv
