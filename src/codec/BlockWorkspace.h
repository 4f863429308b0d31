#pragma once
// Everything one thread needs to decode blocks: the symbol decoder's output,
// the literal stream, the inverse transform's vector, the LZP context table
// and the adaptive models (about 6.4 MiB in all for the largest blocks). A
// workspace is used by one thread at a time; a thread that decodes keeps its
// own.
//
// Nothing is allocated until a block needs it: the three buffers that follow
// a block's literal count (bwtLength) are sized for the largest block decoded
// yet, and grow (never shrink) when a larger one comes; the table and the
// models come with the first coded block. So a reader that lists an archive,
// or extracts a member of a few blocks of a few kilobytes, never allocates
// and touches megabytes. DecoderFor gives the room for one block's literals;
// Decoder (and View without a count) the room for any block.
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
#include "codec/BlockFormat.h"
#include "codec/DecoderModels.h"

namespace duv {

class BlockWorkspace {
  public:
    BlockWorkspace();
    BlockWorkspace(const BlockWorkspace&) = delete;
    BlockWorkspace& operator=(const BlockWorkspace&) = delete;

    // The buffers as the block decoder takes them, with room for blocks of
    // up to `literals` literals (at most kMaxBwtLength).
    DecoderWorkspace View(uint32_t literals = kMaxBwtLength);
    // A decoder over this workspace for the block of this header (as
    // BlockDecoder::ParseHeader gives it): a stored block needs no buffers, a
    // coded one room for its literals (a block of more literals is rejected
    // as corrupt). progress may be null.
    BlockDecoder DecoderFor(const BlockHeader& header, BlockProgressFn progress = nullptr,
                            void* context = nullptr);
    // A decoder for any block.
    BlockDecoder Decoder(BlockProgressFn progress = nullptr, void* context = nullptr) {
        return BlockDecoder(View(), progress, context);
    }

    // Every entry -1: no context has occurred yet.
    void ResetLzpTable();
    int32_t* LzpTable();
    // The buffers as the last view sized them.
    uint8_t* BwtBuffer() { return bwtBuffer.get(); }
    uint8_t* LiteralBuffer() { return literalBuffer.get(); }
    uint32_t* TransformVector() { return transformVector.get(); }
    DecoderModels& Models();

  private:
    void MakeRoom(uint32_t literals);

    uint32_t literalRoom = 0;  // what the three buffers below hold
    std::unique_ptr<uint8_t[]> bwtBuffer;
    std::unique_ptr<uint8_t[]> literalBuffer;
    std::unique_ptr<uint32_t[]> transformVector;
    std::unique_ptr<int32_t[]> lzpTable;
    std::unique_ptr<DecoderModels> models;
};

}  // namespace duv
