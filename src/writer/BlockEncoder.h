#pragma once
// Writes member data as blocks the block decoder reads back byte for byte
// (layout in codec/BlockFormat.h). A coded block runs the stages of the
// decoder backwards: LZP removes long context-predicted repeats, the optional
// position XOR is applied to the literal stream, the forward transform sorts
// its rotations, and the symbol encoder codes the last column. A block whose
// coding does not pay, or would not fit the reader's block buffer, is stored.
//
// Every block is coded on its own: no model, table or buffer content carries
// over to the next one, so blocks may be coded in any order, on any thread,
// and give the same bytes.
//
// Searching encoders try further settings on every block and keep the
// smallest block (the earliest setting on a tie, so the choice depends on the
// block's bytes alone): first further parameter words on the main transform,
// whose symbol coding alone is repeated, then further transforms (LZP and
// position-XOR choices), each coded with the best word found so far.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/BlockFormat.h"
#include "writer/ForwardBwt.h"
#include "writer/LzpEncoder.h"
#include "writer/SymbolEncoder.h"

namespace duv {

// Matches shorter than lzpMinMatch (at least kLzpMinMatch) are sent as
// literals; kNoLzp sends every byte as a literal.
constexpr uint32_t kNoLzp = UINT32_MAX;

struct BlockTransform {
    uint32_t lzpMinMatch = kLzpMinMatch;
    bool positionXor = false;
};

struct BlockEncoderOptions {
    uint32_t parameterWord = kDefaultParameterWord;
    bool store = false;       // always write "GCF0"
    bool forceCoded = false;  // never fall back to "GCF0" while a coded block is possible
    uint32_t lzpMinMatch = kLzpMinMatch;
    // Tried on every block after parameterWord, on the same transform.
    std::vector<uint32_t> alternativeWords;
    // Tried after them, each with the best word of the block so far.
    std::vector<BlockTransform> alternativeTransforms;
};

class BlockEncoder {
  public:
    // Throws std::invalid_argument for a parameter word (of any setting) whose
    // mix weights lie outside 0..4, which the decoder cannot blend.
    explicit BlockEncoder(const BlockEncoderOptions& options = {});

    // Throws as the constructor does, without setting up an encoder.
    static void CheckOptions(const BlockEncoderOptions& options);

    // Appends one block encoding data[0..n), n <= kMaxBwtLength, to out.
    // Throws std::invalid_argument for a larger n.
    void EncodeBlock(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out);

    // Appends the blocks of data[0..n) in pieces of blockSize (1..kMaxBwtLength)
    // bytes; n = 0 appends nothing.
    void EncodeBlocks(const uint8_t* data, size_t n, std::vector<uint8_t>& out,
                      uint32_t blockSize = kMaxBwtLength);

    const BlockEncoderOptions& Options() const { return options; }

    // What the last block written was coded with (stored: word 0, coded false).
    struct Choice {
        bool coded = false;
        uint32_t parameterWord = 0;
        uint32_t lzpMinMatch = 0;
    };
    Choice LastChoice() const { return lastChoice; }

  private:
    bool EncodeCoded(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out);
    size_t CodedLimit(uint32_t n) const;
    void Transform(const uint8_t* data, uint32_t n, const BlockTransform& transform);
    // Codes the current transform under word; keeps it when it is the smallest yet.
    void TryWord(uint32_t n, uint32_t word, const BlockTransform& transform);
    static void EncodeStored(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out);

    BlockEncoderOptions options;
    LzpEncoder lzp;
    ForwardBwt bwt;
    SymbolEncoder symbols;
    std::vector<uint8_t> literals;
    std::vector<uint8_t> lastColumn;
    std::vector<uint8_t> lzpStream;
    uint32_t bwtLength = 0;
    uint32_t primaryIndex = 0;
    std::vector<uint8_t> best, trial;  // whole coded blocks
    Choice bestChoice, lastChoice;
};

}  // namespace duv
