#pragma once
// Everything one thread needs to decode blocks: the symbol decoder's output,
// the literal stream, the inverse transform's vector, the LZP context table
// and the adaptive models (about 6.3 MiB in all), allocated once. A workspace
// is used by one thread at a time; a thread that decodes keeps its own.
//
// The LZP table is the only state that outlives a block: a match copies from
// where its context last occurred, which may be in an earlier block of the
// same run. A run starts on an empty table (ResetLzpTable): an ordinary
// member's blocks, a coded entry table's, a solid data area's from its first
// block. Every reader that decodes a block out of its run's order relies on
// one property: decoded alone on an empty table, a block either gives exactly
// the bytes of the run's decode (every entry it uses it set itself, and every
// entry the table then holds is the one the run's decode holds) or fails a
// match whose source it did not set, which no damage-free block of this
// project's writer does. Only a block that fails so needs the entries of the
// blocks before it, decoded in order (the extraction engine's ordered replay,
// random access's chain).
#include <cstdint>
#include <memory>

#include "codec/BlockDecoder.h"
#include "codec/DecoderModels.h"

namespace duv {

class BlockWorkspace {
  public:
    BlockWorkspace();
    BlockWorkspace(const BlockWorkspace&) = delete;
    BlockWorkspace& operator=(const BlockWorkspace&) = delete;

    // The buffers as the block decoder takes them.
    DecoderWorkspace View();
    // A decoder over this workspace; progress may be null.
    BlockDecoder Decoder(BlockProgressFn progress = nullptr, void* context = nullptr) {
        return BlockDecoder(View(), progress, context);
    }

    // Every entry -1: no context has occurred yet.
    void ResetLzpTable() { ClearLzpTable(lzpTable.get()); }
    int32_t* LzpTable() { return lzpTable.get(); }
    uint8_t* BwtBuffer() { return bwtBuffer.get(); }
    uint8_t* LiteralBuffer() { return literalBuffer.get(); }
    uint32_t* TransformVector() { return transformVector.get(); }
    DecoderModels& Models() { return *models; }

  private:
    std::unique_ptr<uint8_t[]> bwtBuffer;
    std::unique_ptr<uint8_t[]> literalBuffer;
    std::unique_ptr<uint32_t[]> transformVector;
    std::unique_ptr<int32_t[]> lzpTable;
    std::unique_ptr<DecoderModels> models;
};

}  // namespace duv
