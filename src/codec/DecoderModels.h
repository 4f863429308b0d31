#pragma once
// The adaptive models of the symbol decoder: 12-bit probabilities in 16-bit
// words (see RangeDecoder's Adaptation for why they fit), allocated once with
// the reader and reset at the start of every coded block. The order-0 models
// serve every block; the context models, indexed by the previous output byte,
// only blocks that mix them in.
//
// 16-bit words halve the cache lines a mixed tree walk touches (the 255 nodes
// of one context are 8 lines, not 16) and the context models (144 KiB, not
// 288 KiB) that each mixed block resets; in bench_codec, blocks of the
// encoder's default settings decode 1-2.5% faster than with 32-bit words.
#include <cstdint>

namespace duv {

struct DecoderModels {
    uint16_t symbolModel[256];              // bit-tree node 1..255
    uint16_t lengthModel[32];               // length prefix position 0..31
    uint16_t symbolContextModel[256][256];  // previous byte, then node
    uint16_t lengthContextModel[256][32];   // previous byte, then prefix position

    // The rows of the context models (one per previous byte) that may hold
    // words other than 2048: all of them until a block that mixes them in is
    // decoded to its end, then those of the bytes it wrote and row 0, where
    // every block starts. A block of a few kilobytes of text writes a hundred
    // byte values or so, and the next resets those rows alone: `gca test -j
    // 1` of text and Shift-JIS takes 0.8% less processor time (text 134.3 ->
    // 133.3 ms, Shift-JIS 124.1 -> 123.1 ms, binaries within 0.1%; medians of
    // 9 interleaved runs).
    bool rowsKnown = false;
    bool rowUsed[256];

    void ResetAll();     // every word 2048
    void ResetOrder0();  // symbolModel and lengthModel only
    // A block that mixed the context models in was decoded to its end,
    // writing counts[c] bytes of each value c, every symbol's byte among
    // them (the rows it used).
    void RecordRows(const uint32_t* counts);
};

}  // namespace duv
