#pragma once
// The coded-block format, shared by the block decoders and the block encoder.
//
//   offset  "GCF0"          "GCF1"                  "GCF2"
//   0       magic           magic                   magic
//   4       blockSize       blockSize               blockSize
//   8       stored bytes    bwtLength               bwtLength
//   12                      primaryIndex            primaryIndex
//   16                      symbolStreamLength      symbolStreamLength
//   20                      lzpStreamLength         lzpStreamLength
//   24                      symbol + LZP streams    parameterWord
//   28                                              symbol + LZP streams
//
// All fields are unsigned 32-bit little-endian. In an encrypted archive the
// whole block, header included, is part of the enciphered byte sequence.
#include <cstdint>

namespace duv {

constexpr uint32_t kMagicStoredBlock = 0x30464347;  // "GCF0"
constexpr uint32_t kMagicFixedBlock = 0x31464347;   // "GCF1"
constexpr uint32_t kMagicParamBlock = 0x32464347;   // "GCF2"

constexpr uint32_t kStoredHeaderSize = 8;
constexpr uint32_t kFixedHeaderSize = 24;
constexpr uint32_t kParamHeaderSize = 28;

// Buffer sizes of the reader; they bound one block.
constexpr uint32_t kBlockBufferSize = 0x100020;  // one block as read, header included
constexpr uint32_t kOutputBufferSize = 0x100020;
constexpr uint32_t kMaxBlockSize = 0x100020;  // decoded bytes of one block
constexpr uint32_t kMaxBwtLength = 0x100000;  // literal stream of one coded block
constexpr uint32_t kTransformWords = 0x100000;
constexpr uint32_t kLzpTableEntries = 0x10000;
constexpr uint32_t kLzpTableBytes = 0x40020;
constexpr uint32_t kStoredChunkSize = 0x100000;  // chunk of stored member data

// The most decoded bytes that n bytes of blocks can hold. No block decodes to
// more than kMaxBlockSize bytes, and a block that decodes to anything takes at
// least kFixedHeaderSize bytes (a stored block takes 8 more than it yields;
// an unrecognised magic takes 8 and yields nothing; run lengths and LZP
// matches end at the block's size). So the format's best ratio is
// kMaxBlockSize / kFixedHeaderSize, about 43,691 decoded bytes per byte, and
// a size beyond it cannot be real, whatever the bytes are.
constexpr uint64_t MaxDecodedBytes(uint64_t blockBytes) {
    return blockBytes > UINT64_MAX / kMaxBlockSize ? UINT64_MAX
                                                   : blockBytes * kMaxBlockSize / kFixedHeaderSize;
}

// Parameter word of "GCF2" (bit 0 least significant).
constexpr uint32_t kParamRunLengths = 1u << 24;
constexpr uint32_t kParamMoveToFront = 1u << 28;
constexpr uint32_t kParamPositionXor = 1u << 31;
// "GCF1": move-to-front and run lengths, symbol shift 5, length shift 6.
constexpr uint32_t kFixedParameterWord = 0x11005600;
constexpr uint32_t kMaxMixWeight = 4;

// The encoder's default for "GCF2" blocks, which the symbol decoder also
// has a loop of its own for: bytes coded as they stand (no move-to-front) with run lengths: symbols
// under the order-0 model (shift 3) averaged with the model of the previous byte (shift 4), run
// lengths under the order-0 length model alone (shift 5). Chosen by measuring compressed size
// (bench/param_search.cpp) and decoding speed (bench/codec_bench.cpp with DUV_WORDS) of text,
// Shift-JIS text, images, audio and binaries. Against bytes without run lengths (0x00222445), which
// cost eight mixed decisions for every byte, a run costs one symbol and a short length: decoding
// is 1.2-1.45x as fast on every kind of data (least on text, most on audio), for 0.5-3% more bytes
// (still 2.2% below bzip2 -9 on Shift-JIS, the tightest kind). Mixing the lengths as well
// (0x01223445) saves 0.2-0.4% but costs a second model on every length
// decision, one per symbol of audio. Move-to-front ranks with run lengths
// (best 0x11224455) are both larger, within 1.6% of bzip2 -9 on audio and
// images, and slower: ranks of audio and text are large, and each one pays a
// move of the table.
constexpr uint32_t kDefaultParameterWord = 0x01203545;

struct BlockParameters {
    uint32_t lengthContextShift;
    uint32_t symbolContextShift;
    uint32_t lengthShift;
    uint32_t symbolShift;
    uint32_t lengthMix;
    uint32_t symbolMix;
    bool runLengths;
    bool moveToFront;
    bool positionXor;

    static constexpr BlockParameters FromWord(uint32_t w) {
        return {w & 15,
                (w >> 4) & 15,
                (w >> 8) & 15,
                (w >> 12) & 15,
                (w >> 16) & 15,
                (w >> 20) & 15,
                (w & kParamRunLengths) != 0,
                (w & kParamMoveToFront) != 0,
                (w & kParamPositionXor) != 0};
    }
    constexpr uint32_t ToWord() const {
        return lengthContextShift | symbolContextShift << 4 | lengthShift << 8 | symbolShift << 12 |
               lengthMix << 16 | symbolMix << 20 | (runLengths ? kParamRunLengths : 0) |
               (moveToFront ? kParamMoveToFront : 0) | (positionXor ? kParamPositionXor : 0);
    }
};

// The position XOR touches literal bytes 0, 1023, 2046, ... with the low byte
// of their position.
constexpr uint32_t kPositionXorStride = 1023;

// LZP: a match copies from where the current two-byte context last occurred.
constexpr uint32_t kLzpMinMatch = 64;
constexpr uint32_t kLzpLengthShift = 6;
constexpr int32_t kLengthPositions = 32;

// Range coder: 12-bit probabilities, renormalise at a width of 2^23 or less.
constexpr uint32_t kProbabilityBits = 12;
constexpr uint32_t kProbabilityInit = 2048;
constexpr uint32_t kRangeThreshold = 0x800000;
constexpr uint32_t kRangeInitial = 0x80;

}  // namespace duv
