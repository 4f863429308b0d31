#pragma once
// One unit of member data on its way from the archive to a destination: a
// block as read and deciphered (or a chunk of stored data), and what decoding
// made of it. Slots are reused; their buffers are sized once.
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
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockWorkspace.h"
#include "codec/LzpSetEntries.h"
#include "stream/ReadError.h"

namespace duv {

struct BlockSlot {
    enum class Kind : uint8_t {
        Plain,  // bytes delivered as read: stored chunks and "GCF0" blocks
        Coded,  // a block for the decoder
    };

    // Room for the largest block (header and payload) and its decoded bytes.
    void Reserve();
    const uint8_t* Bytes() const {
        return kind == Kind::Plain ? input.get() + plainOffset : output.get();
    }

    Kind kind = Kind::Plain;
    uint64_t sequence = 0;
    std::unique_ptr<uint8_t[]> input;  // left uninitialised: every read fills what it uses
    uint32_t plainOffset = 0;          // where a plain slot's bytes start in input
    BlockHeader header{};
    std::unique_ptr<uint8_t[]> output;
    ReadResult result;   // the decoding's failure
    bool ready = false;  // decoded (guarded by the engine's queue lock)
    bool needsTable = false;
    std::vector<uint8_t> literals;  // when needsTable
    std::vector<uint16_t> setContexts;
    std::vector<int32_t> setPositions;
};

// Decodes slots in any order, one thread per decoder (each with its own
// workspace, whose LZP table it keeps at -1 between blocks).
class SlotDecoder {
  public:
    SlotDecoder() = default;
    void Decode(BlockSlot& slot);

  private:
    void CollectSetEntries(BlockSlot& slot);

    BlockWorkspace workspace;
};

// In sequence order, on the table as the sequential reader holds it: applies
// the entries a coded slot set, or expands a slot that needs older entries,
// noting in set what it set there. A failure there goes to slot.result.
void FinishInOrder(BlockSlot& slot, int32_t* sequentialTable, LzpSetEntries& set);

}  // namespace duv
