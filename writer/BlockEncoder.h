#pragma once
// Writes member data as blocks the block decoder reads back byte for byte
// (layout in codec/BlockFormat.h). A coded block runs the stages of the
// decoder backwards: LZP removes long context-predicted repeats, the optional
// position XOR is applied to the literal stream, the forward transform sorts
// its rotations, and the symbol encoder codes the last column. A block whose
// coding does not pay, or would not fit the reader's block buffer, is stored.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/BlockFormat.h"
#include "writer/ForwardBwt.h"
#include "writer/LzpEncoder.h"
#include "writer/SymbolEncoder.h"

namespace duv {

struct BlockEncoderOptions {
    uint32_t parameterWord = kDefaultParameterWord;
    bool store = false;       // always write "GCF0"
    bool forceCoded = false;  // never fall back to "GCF0" while a coded block is possible
};

class BlockEncoder {
  public:
    // Throws std::invalid_argument for a parameter word whose mix weights lie
    // outside 0..4, which the decoder cannot blend.
    explicit BlockEncoder(const BlockEncoderOptions& options = {});

    // Appends one block encoding data[0..n), n <= kMaxBwtLength, to out.
    // Throws std::invalid_argument for a larger n.
    void EncodeBlock(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out);

    // Appends the blocks of data[0..n) in pieces of blockSize (1..kMaxBwtLength)
    // bytes; n = 0 appends nothing.
    void EncodeBlocks(const uint8_t* data, size_t n, std::vector<uint8_t>& out,
                      uint32_t blockSize = kMaxBwtLength);

    const BlockEncoderOptions& Options() const { return options; }

  private:
    bool EncodeCoded(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out);
    static void EncodeStored(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out);

    BlockEncoderOptions options;
    LzpEncoder lzp;
    ForwardBwt bwt;
    SymbolEncoder symbols;
    std::vector<uint8_t> literals;
    std::vector<uint8_t> lastColumn;
    std::vector<uint8_t> lzpStream;
};

}  // namespace duv
