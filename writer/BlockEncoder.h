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

// Bytes coded as they stand (no move-to-front) with run lengths: symbols under
// the order-0 model (shift 3) averaged with the model of the previous byte
// (shift 4), run lengths under the order-0 length model alone (shift 5).
// Chosen by measuring compressed size (bench/param_search.cpp) and decoding
// speed (bench/codec_bench.cpp with DUV_WORDS) of text, Shift-JIS text,
// images, audio and binaries. Against bytes without run lengths (0x00222445),
// which cost eight mixed decisions for every byte, a run costs one symbol and
// a short length: decoding is 1.2-1.45x as fast on every kind of data (least
// on text, most on audio), for 0.5-3% more bytes (still 2.2% below
// bzip2 -9 on Shift-JIS, the tightest kind). Mixing the lengths as well
// (0x01223445) saves 0.2-0.4% but costs a second model on every length
// decision, one per symbol of audio. Move-to-front ranks with run lengths
// (best 0x11224455) are both larger, within 1.6% of bzip2 -9 on audio and
// images, and slower: ranks of audio and text are large, and each one pays a
// move of the table.
constexpr uint32_t kDefaultParameterWord = 0x01203545;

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
