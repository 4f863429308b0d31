#include "codec/SymbolDecoder.h"

#include <array>
#include <cstring>
#include <numeric>
#include <utility>

#include "codec/BlockFormat.h"
#include "codec/RangeDecoder.h"
#include "stream/ReadFailure.h"

namespace duv {
namespace {

constexpr uint32_t kProgressStep = 0x10000;  // symbol output between two reports
constexpr uint32_t kProgressValue = 0x8000;  // blockProgress added per report

// Moves the byte at `rank` to the front; the entries before it move up one.
// Ranks are mostly small, where a short loop beats a call.
inline uint8_t MoveToFront(uint8_t* table, uint32_t rank) {
    uint8_t byte = table[rank];
    if (rank < 16) {
        for (uint32_t k = rank; k > 0; --k) table[k] = table[k - 1];
    } else {
        std::memmove(table + 1, table, rank);
    }
    table[0] = byte;
    return byte;
}

// Writes `count` copies of `byte` to dst, where `room` >= count bytes are
// free. Most runs are short: those go out as two 8-byte stores, which may
// write past the run but not past the room (the bytes beyond are written
// again by the runs that follow), instead of a call per symbol.
constexpr uint32_t kShortRun = 16;

inline void WriteRun(uint8_t* dst, uint8_t byte, uint32_t count, uint32_t room) {
    if (count <= kShortRun && room >= kShortRun) {
        uint64_t pattern = byte * uint64_t{0x0101010101010101};
        std::memcpy(dst, &pattern, 8);
        std::memcpy(dst + 8, &pattern, 8);
    } else {
        std::memset(dst, byte, count);
    }
}

// How a loop reads symbols or run lengths: one model, or two blended with a
// fixed weight of 2 (which folds into the loop), or with the block's weight.
enum Mix { kSingle, kAveraged, kWeighted };

constexpr Mix MixOf(uint32_t weight) {
    return weight == 0 ? kSingle : weight == 2 ? kAveraged : kWeighted;
}

// Decisions per tree taken as branches (see RangeDecoder): half of them for
// streams of few bits per symbol and for move-to-front ranks, whose upper
// levels are mostly zeros; none for bytes coded as they stand, whose upper
// bits are close to even on most data. With the decisions below the branches
// made by conditional moves, bytes without a branching level decode blocks of
// the default settings 1.02-1.05x as fast in bench_codec as with one on every
// folder, and four levels for predictable streams instead of all eight decode
// text 1.04x as fast (the other folders within 1.5% either way). Ranks keep
// four: with two, fixed-settings blocks of images and audio decode 1.09x as
// fast but those of text and Shift-JIS 0.98x.
constexpr int32_t kPredictableLevels = 4;
constexpr int32_t kEvenLevels = 4;
constexpr int32_t kRawLevels = 0;

// The adaptation shifts of a loop: read from the parameter word, or constants
// of the loop for the words nearly every block carries (the encoder's default
// and the fixed settings of "GCF1"), where a shift by a constant frees the
// registers that the shift counts would hold.
struct WordShifts {
    uint32_t symbol, symbolContext, length, lengthContext;
    explicit WordShifts(const BlockParameters& p)
        : symbol(p.symbolShift),
          symbolContext(p.symbolContextShift),
          length(p.lengthShift),
          lengthContext(p.lengthContextShift) {}
};

template <uint32_t kWord>
struct FixedShifts {
    static constexpr BlockParameters kParams = BlockParameters::FromWord(kWord);
    static constexpr uint32_t symbol = kParams.symbolShift;
    static constexpr uint32_t symbolContext = kParams.symbolContextShift;
    static constexpr uint32_t length = kParams.lengthShift;
    static constexpr uint32_t lengthContext = kParams.lengthContextShift;
    explicit FixedShifts(const BlockParameters&) {}
};

// One symbol loop per combination of the switches, so the innermost loop
// carries no tests of the parameter word. Settings and model addresses are
// copied into locals: the loop stores to the models and the output, and the
// compiler would otherwise have to reload them after every store.
// Returns whether every symbol's byte is in the output (and so in counts):
// false when a run wrote nothing, whose byte is still the next symbol's
// context.
template <bool kRuns, bool kMoveToFront, Mix kSymbolMix, Mix kLengthMix, int32_t kLevels,
          class Shifts>
bool RunLoop(DecoderModels& m, const BlockParameters& params, uint8_t* out, MemoryStream& coded,
             uint32_t n, ProgressCounter& progress, uint32_t* counts) {
    const Shifts shifts(params);
    const uint32_t symbolShift = shifts.symbol;
    const uint32_t symbolContextShift = shifts.symbolContext;
    const uint32_t symbolMix = params.symbolMix;
    const uint32_t lengthShift = shifts.length;
    const uint32_t lengthContextShift = shifts.lengthContext;
    const uint32_t lengthMix = params.lengthMix;
    uint16_t* const symbolModel = m.symbolModel;
    uint16_t* const lengthModel = m.lengthModel;
    uint16_t* const symbolContextModel = &m.symbolContextModel[0][0];
    uint16_t* const lengthContextModel = &m.lengthContextModel[0][0];

    RangeDecoder rc;
    rc.SetInput(&coded);
    rc.Start();
    uint8_t table[256];
    std::iota(table, table + 256, 0);
    // The bytes of each value, for the inverse transform, which would
    // otherwise count them in a pass of its own; counted per symbol here, in
    // an array of the loop's own that no store to the output can alias.
    // `gca test -j 1` takes 1.6-2.0% less processor time (text 138.6 -> 135.9
    // ms, Shift-JIS 127.6 -> 125.1 ms, audio 244.1 -> 240.2 ms, binaries 201.3
    // -> 197.4 ms; medians of 9 interleaved runs).
    uint32_t tally[256] = {};
    bool everyByteWritten = true;
    uint32_t ctx = 0;
    uint32_t pos = 0;
    uint32_t threshold = kProgressStep;
    while (pos < n) {
        uint32_t symbol;
        if constexpr (kSymbolMix == kAveraged) {
            symbol = rc.DecodeBitTreeAveragedBranching<kLevels>(
                symbolModel, symbolContextModel + 256 * ctx, 8, symbolShift, symbolContextShift);
        } else if constexpr (kSymbolMix == kWeighted) {
            symbol = rc.DecodeBitTreeMixedBranching<kLevels>(
                symbolModel, symbolContextModel + 256 * ctx, 8, symbolShift, symbolContextShift,
                symbolMix);
        } else {
            symbol = rc.DecodeBitTreeBranching<kLevels>(symbolModel, 8, symbolShift);
        }
        uint32_t run = 0;
        if constexpr (kRuns && kLengthMix != kSingle) {
            run = rc.DecodeLengthMixed(lengthModel, lengthContextModel + 32 * ctx, kLengthPositions,
                                       lengthShift, lengthContextShift,
                                       kLengthMix == kAveraged ? 2 : lengthMix);
        } else if constexpr (kRuns) {
            run = rc.DecodeLength(lengthModel, kLengthPositions, lengthShift);
        }
        uint8_t byte = static_cast<uint8_t>(symbol);
        if constexpr (kMoveToFront) {
            // With run lengths a byte never follows itself, so rank 0 is rare:
            // ranks are coded less one, which puts rank 0 at 255.
            byte = MoveToFront(table, kRuns ? (symbol + 1) & 0xFF : symbol);
        }
        if constexpr (kRuns) {
            if (static_cast<int32_t>(run) >= 0) {
                if (run >= n - pos)
                    throw ReadFailure(ReadError::Corrupt, "a symbol run leaves its block");
                WriteRun(out + pos, byte, run + 1, n - pos);
                pos += run + 1;
                tally[byte] += run + 1;
            } else if (rc.PastEnd()) {
                // A run of 2^31 or more writes nothing. Past the end of the
                // stream the decoder sees only zeros, which decode to such
                // runs forever: stop there instead of spinning.
                throw ReadFailure(ReadError::Corrupt, "a symbol run leaves its block");
            } else {
                everyByteWritten = false;
            }
        } else {
            out[pos++] = byte;
            ++tally[byte];
        }
        ctx = byte;
        if (pos > threshold) {
            threshold += kProgressStep;
            progress.Add(kProgressValue);
        }
    }
    rc.Finish();
    std::memcpy(counts, tally, sizeof tally);
    return everyByteWritten;
}

using LoopFn = bool (*)(DecoderModels&, const BlockParameters&, uint8_t*, MemoryStream&, uint32_t,
                        ProgressCounter&, uint32_t*);

// Loop index: runs | move-to-front << 1 | symbol mix * 4 | length mix * 12, and
// 36 more for predictable streams without move-to-front (with it, ranks keep
// the lower levels even whatever the stream).
constexpr int kLoopCount = 36;

template <int kIndex>
constexpr LoopFn LoopAt() {
    constexpr bool kRuns = (kIndex & 1) != 0;
    constexpr bool kMoveToFront = (kIndex & 2) != 0;
    constexpr Mix kSymbolMix = static_cast<Mix>(kIndex / 4 % 3);
    constexpr Mix kLengthMix = static_cast<Mix>(kIndex / 12 % 3);
    constexpr bool kPredictable = kIndex >= kLoopCount && !kMoveToFront;
    constexpr int32_t kLevels = kPredictable   ? kPredictableLevels
                                : kMoveToFront ? kEvenLevels
                                               : kRawLevels;
    return &RunLoop<kRuns, kMoveToFront, kSymbolMix, kLengthMix, kLevels, WordShifts>;
}

// The loop of one parameter word, its shifts constants.
template <uint32_t kWord, int32_t kLevels>
constexpr LoopFn FixedLoop() {
    constexpr BlockParameters p = BlockParameters::FromWord(kWord);
    constexpr Mix kLengthMix = p.runLengths ? MixOf(p.lengthMix) : kSingle;
    return &RunLoop<p.runLengths, p.moveToFront, MixOf(p.symbolMix), kLengthMix, kLevels,
                    FixedShifts<kWord>>;
}

template <int... kIndex>
constexpr std::array<LoopFn, sizeof...(kIndex)> MakeLoops(std::integer_sequence<int, kIndex...>) {
    return {LoopAt<kIndex>()...};
}

constexpr auto kLoops = MakeLoops(std::make_integer_sequence<int, 2 * kLoopCount>());

// Streams of fewer than two coded bits per symbol decide mostly as predicted.
bool Predictable(const MemoryStream& coded, uint32_t n) {
    return uint64_t{coded.Length()} * 4 < n;
}

}  // namespace

void SymbolDecoder::Decode(uint8_t* out, MemoryStream& coded, uint32_t n, uint32_t parameterWord,
                           uint32_t* counts) {
    BlockParameters p = BlockParameters::FromWord(parameterWord);
    if (p.symbolMix > kMaxMixWeight || p.lengthMix > kMaxMixWeight) {
        throw ReadFailure(ReadError::Corrupt, "a symbol run leaves its block");
    }
    bool mixed = p.symbolMix != 0 || p.lengthMix != 0;
    if (mixed) {
        models.ResetAll();
    } else {
        models.ResetOrder0();
    }
    // Lengths are mixed only where they are read.
    Mix lengthMix = p.runLengths ? MixOf(p.lengthMix) : kSingle;
    bool predictable = !p.moveToFront && Predictable(coded, n);
    LoopFn loop;
    if (parameterWord == kDefaultParameterWord) {
        loop = predictable ? FixedLoop<kDefaultParameterWord, kPredictableLevels>()
                           : FixedLoop<kDefaultParameterWord, kRawLevels>();
    } else if (parameterWord == kFixedParameterWord) {
        loop = FixedLoop<kFixedParameterWord, kEvenLevels>();
    } else {
        loop = kLoops[(p.runLengths ? 1 : 0) + (p.moveToFront ? 2 : 0) + MixOf(p.symbolMix) * 4 +
                      lengthMix * 12 + (predictable ? kLoopCount : 0)];
    }
    const bool everyByteWritten = loop(models, p, out, coded, n, progress, counts);
    // The context rows a mixing block used are those of the bytes before its
    // symbols, which are the bytes it wrote unless a run wrote nothing (only
    // in a damaged block: the next block then resets every row); a block that
    // mixes nothing leaves every row as it was.
    if (mixed && everyByteWritten) models.RecordRows(counts);
}

}  // namespace duv
