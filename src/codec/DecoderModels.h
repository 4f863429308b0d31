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

    void ResetAll();     // every word 2048
    void ResetOrder0();  // symbolModel and lengthModel only
};

}  // namespace duv
