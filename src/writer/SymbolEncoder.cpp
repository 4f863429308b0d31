#include "writer/SymbolEncoder.h"

#include <algorithm>
#include <cstring>

#include "codec/BlockFormat.h"
#include "writer/RangeEncoder.h"

namespace duv {
namespace {

// Front of a move-to-front list: returns the rank of b and moves it to rank 0.
uint32_t MoveToFront(uint8_t* table, uint8_t b) {
    uint32_t rank = 0;
    while (table[rank] != b) ++rank;
    std::memmove(table + 1, table, rank);
    table[0] = b;
    return rank;
}

uint32_t RunLength(const uint8_t* data, uint32_t pos, uint32_t n) {
    uint32_t end = pos + 1;
    while (end < n && data[end] == data[pos]) ++end;
    return end - pos;
}

}  // namespace

SymbolEncoder::SymbolEncoder() : models(1) {}

bool SymbolEncoder::Encode(const uint8_t* data, uint32_t n, uint32_t parameterWord,
                           std::vector<uint8_t>& out, size_t giveUpAt) {
    const BlockParameters p = BlockParameters::FromWord(parameterWord);
    Models& m = models[0];
    std::fill_n(m.symbol, 256, kProbabilityInit);
    std::fill_n(m.length, 32, kProbabilityInit);
    const bool contexts = p.symbolMix != 0 || p.lengthMix != 0;
    if (++blockStamp == 0) {  // the stamps wrapped: no row may pass for fresh
        std::fill_n(rowStamp, 256, 0);
        blockStamp = 1;
    }
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);

    RangeEncoder coder(&out);
    uint32_t ctx = 0;
    for (uint32_t pos = 0; pos < n;) {
        const uint8_t b = data[pos];
        const uint32_t run = p.runLengths ? RunLength(data, pos, n) : 1;
        if (contexts && rowStamp[ctx] != blockStamp) {
            std::fill_n(m.symbolContext[ctx], 256, kProbabilityInit);
            std::fill_n(m.lengthContext[ctx], 32, kProbabilityInit);
            rowStamp[ctx] = blockStamp;
        }
        uint32_t symbol = b;
        if (p.moveToFront) {
            symbol = MoveToFront(table, b);
            if (p.runLengths) symbol = (symbol - 1) & 0xFF;
        }
        if (p.symbolMix == 0) {
            coder.EncodeBitTree(m.symbol, 8, p.symbolShift, symbol);
        } else {
            coder.EncodeBitTreeMixed(m.symbol, m.symbolContext[ctx], 8, p.symbolShift,
                                     p.symbolContextShift, p.symbolMix, symbol);
        }
        if (p.runLengths) {
            if (p.lengthMix == 0) {
                coder.EncodeLength(m.length, kLengthPositions, p.lengthShift, run - 1);
            } else {
                coder.EncodeLengthMixed(m.length, m.lengthContext[ctx], kLengthPositions,
                                        p.lengthShift, p.lengthContextShift, p.lengthMix, run - 1);
            }
        }
        ctx = b;
        pos += run;
        if (out.size() >= giveUpAt && out.back() != 0) return false;
    }
    coder.Finish();
    return !coder.Failed();
}

}  // namespace duv
