#include "codec/SymbolDecoder.h"

#include <array>
#include <cstring>
#include <numeric>
#include <utility>

#include "codec/BlockFormat.h"
#include "codec/RangeDecoder.h"
#include "stream/GflException.h"

namespace duv {
namespace {

constexpr uint32_t kProgressStep = 0x10000;  // symbol output between two reports
constexpr uint32_t kProgressValue = 0x8000;  // blockProgress added per report

// One symbol loop per combination of the four switches, so the innermost loop
// carries no tests of the parameter word.
template <bool kRuns, bool kMoveToFront, bool kSymbolMixed, bool kLengthMixed>
struct SymbolLoop {
    DecoderModels& m;
    BlockParameters p;

    uint32_t Symbol(RangeDecoder& rc, uint32_t ctx) const {
        if constexpr (kSymbolMixed) {
            return rc.DecodeBitTreeMixed(m.symbolModel, m.symbolContextModel[ctx], 8, p.symbolShift,
                                         p.symbolContextShift, p.symbolMix);
        } else {
            return rc.DecodeBitTree(m.symbolModel, 8, p.symbolShift);
        }
    }

    uint32_t Run(RangeDecoder& rc, uint32_t ctx) const {
        if constexpr (kLengthMixed) {
            return rc.DecodeLengthMixed(m.lengthModel, m.lengthContextModel[ctx], kLengthPositions,
                                        p.lengthShift, p.lengthContextShift, p.lengthMix);
        } else {
            return rc.DecodeLength(m.lengthModel, kLengthPositions, p.lengthShift);
        }
    }

    void operator()(uint8_t* out, MemoryStream& coded, uint32_t n,
                    ProgressCounter& progress) const {
        RangeDecoder rc;
        rc.SetInput(&coded);
        rc.Start();
        uint8_t table[256];
        std::iota(table, table + 256, 0);
        uint32_t ctx = 0;
        uint32_t pos = 0;
        uint32_t threshold = kProgressStep;
        while (pos < n) {
            uint32_t symbol = Symbol(rc, ctx);
            uint32_t run = kRuns ? Run(rc, ctx) : 0;
            uint8_t byte = static_cast<uint8_t>(symbol);
            if constexpr (kMoveToFront) {
                // With run lengths a byte never follows itself, so rank 0 is rare:
                // ranks are coded less one, which puts rank 0 at 255.
                uint32_t rank = kRuns ? (symbol + 1) & 0xFF : symbol;
                byte = table[rank];
                std::memmove(table + 1, table, rank);
                table[0] = byte;
            }
            if constexpr (kRuns) {
                if (static_cast<int32_t>(run) >= 0) {
                    if (run >= n - pos) throw GflException(GflException::kShortRead);
                    std::memset(out + pos, byte, run + 1);
                    pos += run + 1;
                } else if (coded.Eof()) {
                    // A run of 2^31 or more writes nothing. Past the end of the
                    // stream the decoder sees only zeros, which decode to such
                    // runs forever: stop there instead of spinning.
                    throw GflException(GflException::kShortRead);
                }
            } else {
                out[pos++] = byte;
            }
            ctx = byte;
            if (pos > threshold) {
                threshold += kProgressStep;
                progress.Add(kProgressValue);
            }
        }
    }
};

template <bool kRuns, bool kMoveToFront, bool kSymbolMixed, bool kLengthMixed>
void RunLoop(DecoderModels& m, const BlockParameters& p, uint8_t* out, MemoryStream& coded,
             uint32_t n, ProgressCounter& progress) {
    SymbolLoop<kRuns, kMoveToFront, kSymbolMixed, kLengthMixed>{m, p}(out, coded, n, progress);
}

using LoopFn = void (*)(DecoderModels&, const BlockParameters&, uint8_t*, MemoryStream&, uint32_t,
                        ProgressCounter&);

template <int... kIndex>
constexpr auto MakeLoops(std::integer_sequence<int, kIndex...>) {
    return std::array<LoopFn, sizeof...(kIndex)>{
        &RunLoop<(kIndex & 1) != 0, (kIndex & 2) != 0, (kIndex & 4) != 0, (kIndex & 8) != 0>...};
}

constexpr auto kLoops = MakeLoops(std::make_integer_sequence<int, 16>());

}  // namespace

void SymbolDecoder::Decode(uint8_t* out, MemoryStream& coded, uint32_t n, uint32_t parameterWord) {
    BlockParameters p = BlockParameters::FromWord(parameterWord);
    if (p.symbolMix > kMaxMixWeight || p.lengthMix > kMaxMixWeight) {
        throw GflException(GflException::kShortRead);
    }
    if (p.symbolMix != 0 || p.lengthMix != 0) {
        models.ResetAll();
    } else {
        models.ResetOrder0();
    }
    // Lengths are mixed only where they are read.
    bool lengthMixed = p.runLengths && p.lengthMix != 0;
    int index = (p.runLengths ? 1 : 0) | (p.moveToFront ? 2 : 0) | (p.symbolMix != 0 ? 4 : 0) |
                (lengthMixed ? 8 : 0);
    kLoops[index](models, p, out, coded, n, progress);
}

}  // namespace duv
