/*
 * Puts the adaptive models back to their starting probability, using the rows recorded after the
 * last fully decoded mixed block to skip context rows that block left untouched.
 */
#include "codec/DecoderModels.h"

#include <algorithm>
#include <iterator>

#include "codec/BlockFormat.h"

namespace duv {

void DecoderModels::ResetAll() {
    ResetOrder0();
    // Without a record every row is filled, as on the first call, when none has been initialised.
    if (!rowsKnown) {
        std::fill(&symbolContextModel[0][0], &symbolContextModel[0][0] + 256 * 256,
                  kProbabilityInit);
        std::fill(&lengthContextModel[0][0], &lengthContextModel[0][0] + 256 * 32,
                  kProbabilityInit);
    } else {
        for (uint32_t c = 0; c < 256; ++c) {
            if (!rowUsed[c]) continue;
            std::fill(std::begin(symbolContextModel[c]), std::end(symbolContextModel[c]),
                      kProbabilityInit);
            std::fill(std::begin(lengthContextModel[c]), std::end(lengthContextModel[c]),
                      kProbabilityInit);
        }
    }
    // Until the block that follows is decoded to its end, any row may change.
    rowsKnown = false;
}

void DecoderModels::RecordRows(const uint32_t* counts) {
    for (uint32_t c = 0; c < 256; ++c) rowUsed[c] = counts[c] != 0;
    // Row 0 serves a block's first symbol even if counts[0] is 0; left unmarked, its adapted words
    // would survive the next ResetAll.
    rowUsed[0] = true;
    rowsKnown = true;
}

void DecoderModels::ResetOrder0() {
    std::fill(std::begin(symbolModel), std::end(symbolModel), kProbabilityInit);
    std::fill(std::begin(lengthModel), std::end(lengthModel), kProbabilityInit);
}

}  // namespace duv
