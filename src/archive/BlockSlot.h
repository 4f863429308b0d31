#pragma once
// One unit of member data on its way from the archive to a destination: a
// block as read and deciphered (or a chunk of stored data), and what decoding
// made of it. Slots are reused; their buffers (stream/GrowingBuffer) grow
// with the blocks they hold and never past the largest block, so a run of
// small members holds little memory and many of them can be in flight at
// once.
//
// Decoding a coded block splits in two. The first half (symbols, inverse
// transform) depends on the block alone; the LZP expansion depends on the
// context table of the block's run (codec/BlockWorkspace.h). SlotDecoder runs
// the expansion on an empty table, on any thread: when it succeeds the bytes
// are the sequential reader's, and the entries it set (setContexts and
// setPositions) are the ones the sequential table takes from this block. An
// expansion that fails keeps its literals (needsTable): FinishInOrder runs it
// again on the sequential table, once every block before it has been applied
// there, and only a failure there is damage.
//
// Decoding also takes the CRC-32 of the slot's bytes (a plain slot's too),
// so that the thread that delivers them in order only combines the values.
//
// A block that ends its run (the last block of an ordinary member: the next
// member starts on an empty table) keeps no entries: nothing reads them but
// the table a run leaves behind, and ApplyDecodedBytes makes those from the
// block's bytes when that table is wanted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockWorkspace.h"
#include "codec/LzpSetEntries.h"
#include "crypto/Crc32.h"
#include "stream/GrowingBuffer.h"
#include "stream/ReadError.h"

namespace duv {

// The most input one slot holds: a coded block with its header, or a stored
// chunk.
constexpr uint32_t kSlotInputLimit = std::max(kParamHeaderSize + kMaxBlockSize, kBlockBufferSize);
static_assert(kStoredChunkSize <= kSlotInputLimit, "a stored chunk fits a slot");

struct BlockSlot {
    enum class Kind : uint8_t {
        Plain,  // bytes delivered as read: stored chunks and "GCF0" blocks
        Coded,  // a block for the decoder
    };

    // Room for count bytes of input, the first keep of them kept.
    uint8_t* ReserveInput(uint32_t count, uint32_t keep = 0) { return input.Room(count, keep); }
    // The room a coded block's decoded bytes take (made when it is decoded).
    uint32_t OutputRoom() const { return std::max<uint32_t>(header.blockSize, 1); }
    // The bytes the slot may hold once its block is decoded (its buffers,
    // and for a coded block the literals and entries decoding may keep).
    size_t Claim() const;
    // The bytes the slot holds now.
    size_t Footprint() const;
    // Gives every buffer back.
    void Release();
    // The most any slot claims: a block of the largest size.
    static size_t MaxClaim();

    // The slot's bytes: header.blockSize of them (a stored chunk's size too).
    const uint8_t* Bytes() const {
        return kind == Kind::Plain ? input.Held() + plainOffset : output.Held();
    }

    Kind kind = Kind::Plain;
    bool endsRun = false;  // no later block reads the table this one leaves
    uint64_t sequence = 0;
    // Left uninitialised: every read fills what it uses. A slot is used for
    // block after block, so each keeps the room of the largest it held.
    GrowingBuffer input{kSlotInputLimit};
    uint32_t plainOffset = 0;  // where a plain slot's bytes start in input
    BlockHeader header{};
    GrowingBuffer output{kOutputBufferSize};
    ReadResult result;     // the decoding's failure
    bool crcMade = false;  // crc is the CRC-32 of every byte of the slot
    uint32_t crc = 0;
    bool ready = false;  // decoded (guarded by the engine's queue lock)
    bool needsTable = false;
    std::vector<uint8_t> literals;  // when needsTable
    std::vector<uint16_t> setContexts;
    std::vector<int32_t> setPositions;
    size_t claimed = 0;  // the engine's count of this slot's bytes
};

// Decodes slots in any order, one thread per decoder (each with its own
// workspace, whose LZP table it keeps at -1 between blocks); a plain slot
// only has its CRC-32 taken.
class SlotDecoder {
  public:
    SlotDecoder() = default;
    void Decode(BlockSlot& slot);

  private:
    void CollectSetEntries(BlockSlot& slot);

    BlockWorkspace workspace;
    Crc32 checksum;
};

// In sequence order, on the table as the sequential reader holds it: applies
// the entries a coded slot set, or expands a slot that needs older entries,
// noting in set what it set there. A failure there goes to slot.result.
// False when the slot ends its run and was decoded alone: its entries are
// left out of the table (ApplyDecodedBytes puts them there).
bool FinishInOrder(BlockSlot& slot, int32_t* sequentialTable, LzpSetEntries& set);

// The entries a decoded block set, made from its bytes: each context of the
// block holds the position where it occurred last.
void ApplyDecodedBytes(const BlockSlot& slot, int32_t* sequentialTable, LzpSetEntries& set);

}  // namespace duv
