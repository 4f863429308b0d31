/*
 * Sets model words to 2048 of 4096, even odds, so adaptation starts afresh whatever was decoded
 * before.
 */
#include "codec/DecoderModels.h"

#include <algorithm>
#include <iterator>

#include "codec/BlockFormat.h"

namespace duv {

void DecoderModels::ResetAll() {
    ResetOrder0();
    std::fill(&symbolContextModel[0][0], &symbolContextModel[0][0] + 256 * 256, kProbabilityInit);
    std::fill(&lengthContextModel[0][0], &lengthContextModel[0][0] + 256 * 32, kProbabilityInit);
}

// Context tables keep their old values, so this suits only blocks that never blend them.
void DecoderModels::ResetOrder0() {
    std::fill(std::begin(symbolModel), std::end(symbolModel), kProbabilityInit);
    std::fill(std::begin(lengthModel), std::end(lengthModel), kProbabilityInit);
}

}  // namespace duv
