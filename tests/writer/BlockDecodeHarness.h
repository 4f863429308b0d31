#pragma once
// Decodes a sequence of blocks with the reader's block decoder, the way the
// copy loops do: each block on its own, the LZP table carried from block to
// block. Each block is handed over in a buffer of exactly its own size, so a
// read past its end is caught by the sanitizers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "codec/BlockWorkspace.h"

namespace duv::test {

class BlockDecodeHarness {
  public:
    int32_t* LzpTable() { return workspace.LzpTable(); }

    // Header and total size of the block at `offset`.
    static BlockHeader Header(const std::vector<uint8_t>& stream, size_t offset, size_t* size) {
        uint32_t payload = 0;
        BlockHeader h = BlockDecoder::ParseHeader(stream.data() + offset, &payload);
        *size = BlockDecoder::HeaderSize(h.magic) + size_t{payload};
        return h;
    }

    static std::vector<BlockHeader> Headers(const std::vector<uint8_t>& stream) {
        std::vector<BlockHeader> headers;
        for (size_t offset = 0, size = 0; offset < stream.size(); offset += size) {
            headers.push_back(Header(stream, offset, &size));
        }
        return headers;
    }

    // Decodes every block of `stream` in order and returns their bytes.
    std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& stream) {
        std::vector<uint8_t> result, output(kOutputBufferSize);
        for (size_t offset = 0, size = 0; offset < stream.size(); offset += size) {
            Header(stream, offset, &size);
            std::vector<uint8_t> block(stream.begin() + offset, stream.begin() + offset + size);
            uint32_t n = decoder.DecodeBlock(output.data(), block.data());
            result.insert(result.end(), output.begin(), output.begin() + n);
        }
        return result;
    }

  private:
    BlockWorkspace workspace;
    BlockDecoder decoder = workspace.Decoder();
};

}  // namespace duv::test
