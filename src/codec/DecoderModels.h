#pragma once
// The adaptive models of the symbol decoder: 12-bit probabilities in 32-bit
// words, allocated once with the reader and reset at the start of every coded
// block. The order-0 models serve every block; the context models, indexed by
// the previous output byte, only blocks that mix them in.
#include <cstdint>

namespace duv {

struct DecoderModels {
    uint32_t symbolModel[256];              // bit-tree node 1..255
    uint32_t lengthModel[32];               // length prefix position 0..31
    uint32_t symbolContextModel[256][256];  // previous byte, then node
    uint32_t lengthContextModel[256][32];   // previous byte, then prefix position

    void ResetAll();     // every word 2048
    void ResetOrder0();  // symbolModel and lengthModel only
};

}  // namespace duv
