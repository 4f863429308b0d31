#pragma once
// Everything one thread needs to decode blocks: the symbol decoder's output,
// the literal stream, the inverse transform's vector, the LZP context table
// and the adaptive models (about 6.3 MiB in all), allocated once. A workspace
// is used by one thread at a time; a thread that decodes keeps its own.
//
// The LZP table is the only state that outlives a block (a match may copy
// from where a context occurred in an earlier block of the same run), so a
// decoder that starts a new run of blocks calls ResetLzpTable first.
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
