#include "writer/SymbolEncoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/BlockFormat.h"
#include "stream/LittleEndian.h"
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

// Eight bytes at a time against the byte repeated: the long runs of a last
// column end after a few compares instead of one per byte. Loaded little-end
// first, the first byte that differs is the lowest set byte.
[[gnu::always_inline]] inline uint32_t RunLength(const uint8_t* data, uint32_t pos, uint32_t n) {
    const uint64_t repeated = data[pos] * 0x0101010101010101ull;
    uint32_t end = pos + 1;
    while (n - end >= 8) {
        if (const uint64_t differ = LittleEndian::Load64(data + end) ^ repeated)
            return end - pos + uint32_t(std::countr_zero(differ)) / 8;
        end += 8;
    }
    while (end < n && data[end] == data[pos]) ++end;
    return end - pos;
}

// The settings of the default word as constants: the coder's shifts and the
// blend of the two models then cost no register and no load, and the blend of
// weight 2 is a plain average. With the run lengths found eight bytes at a
// time, encoder_bench's BM_SymbolEncode codes the last columns of text,
// records and noise 1.21x, 1.05x and 1.07x as fast (medians of 9 interleaved
// runs); every other word takes its settings from the word at run time,
// through the same loop.
struct DefaultWord {
    static constexpr BlockParameters p = BlockParameters::FromWord(kDefaultParameterWord);
    static constexpr uint32_t lengthContextShift = p.lengthContextShift;
    static constexpr uint32_t symbolContextShift = p.symbolContextShift;
    static constexpr uint32_t lengthShift = p.lengthShift;
    static constexpr uint32_t symbolShift = p.symbolShift;
    static constexpr uint32_t lengthMix = p.lengthMix;
    static constexpr uint32_t symbolMix = p.symbolMix;
    static constexpr bool runLengths = p.runLengths;
    static constexpr bool moveToFront = p.moveToFront;
};

}  // namespace

SymbolEncoder::SymbolEncoder() : models(1) {}

bool SymbolEncoder::Encode(const uint8_t* data, uint32_t n, uint32_t parameterWord,
                           std::vector<uint8_t>& out, size_t giveUpAt) {
    if (parameterWord == kDefaultParameterWord)
        return EncodeUnder(DefaultWord{}, data, n, out, giveUpAt);
    return EncodeUnder(BlockParameters::FromWord(parameterWord), data, n, out, giveUpAt);
}

template <typename Word>
bool SymbolEncoder::EncodeUnder(const Word& p, const uint8_t* data, uint32_t n,
                                std::vector<uint8_t>& out, size_t giveUpAt) {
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
