#pragma once
// Decoding side of the 32-bit range coder.
//
// The interval is renormalised one byte at a time whenever its width falls to
// 2^23 or less. The coder carries 31 significant code bits, so each byte taken
// in straddles two input bytes: the lowest bit of the previous byte and the
// upper seven bits of the next one. The first input byte carries no
// information and is skipped.
//
// Probabilities are 12-bit words (the chance of a 0, in units of 1/4096) owned
// by the caller and adapted in place by a shift after every decision. Each
// decision renormalises first and then decides; nothing renormalises after the
// last decision, so the decoder has no finishing step.
//
// Everything here is inline: the symbol decoder and the LZP expansion keep a
// RangeDecoder as a local whose fields stay in registers inside their loops.
#include <cstddef>
#include <cstdint>

#include "codec/BlockFormat.h"
#include "stream/MemoryStream.h"

// The decisions and trees are inlined into the decoding loops whatever the
// compiler's size heuristics say: out of line, the decoder's state would live
// in memory instead of registers.
#if defined(__GNUC__)
#define DUV_DECODER_INLINE inline __attribute__((always_inline))
#else
#define DUV_DECODER_INLINE inline
#endif

// Bit trees are walked fully unrolled where the compiler lets us ask for it.
#if defined(__GNUC__) && !defined(__clang__)
#define DUV_UNROLL_TREE _Pragma("GCC unroll 8")
#else
#define DUV_UNROLL_TREE
#endif

// On x86-64 the branchless decisions select the models' targets by the
// compare that decides (see DecideSelecting); elsewhere they make a mask.
#if defined(__GNUC__) && defined(__x86_64__)
#define DUV_DECIDE_SELECTS_TARGETS 1
#else
#define DUV_DECIDE_SELECTS_TARGETS 0
#endif

namespace duv {

class RangeDecoder {
  public:
    RangeDecoder() = default;

    int32_t SetInput(MemoryStream* stream) {
        input = stream;
        return 1;
    }

    // The decoder reads the stream through a copy of its cursor, which the
    // decoding loops keep in a register: the stream's own cursor, in memory,
    // would be stored for every byte taken in. Finish gives it back. `gca test
    // -j 1` of the folders takes 0.3-1.6% less processor time (text 156.3 ->
    // 153.8 ms, binaries 226.3 -> 223.6 ms, audio 277.4 -> 276.5 ms, medians
    // of 9 interleaved runs).
    void Start() {
        cursor = input->Cursor();
        end = input->Start() + input->Length();
        SkipByte();
        buffer = NextByte();
        low = buffer >> 1;
        range = kRangeInitial;
    }

    void Finish() { input->ReturnCursor(cursor); }

    // Whether a byte was asked for past the end of the input: the decoder
    // then reads zeros. The stream keeps that flag, in memory: it is set
    // once at most and read only on rare paths, and as a local it would take
    // one of the registers the decoding loops are short of (since the
    // decisions select targets, `gca test -j 1` takes 0.7-1.7% less processor
    // time with the flag in memory: binaries 213.6 -> 210.0 ms).
    bool PastEnd() const { return input->EndReached(); }

    DUV_DECODER_INLINE void Normalize() {
        while (range <= kRangeThreshold) {
            low = (low << 8) | ((buffer & 1) << 7);
            buffer = NextByte();
            low |= buffer >> 1;
            range <<= 8;
        }
    }

    // One decision under probability `p` of a 0; `p` adapts by `shift`.
    // Model words are any unsigned type of 16 bits or more (see Adaptation).
    template <class Word>
    DUV_DECODER_INLINE uint32_t DecodeBit(Word& p, uint32_t shift) {
        return DecideAt(OneModel<Word>{&p, Adaptation(shift)}, 0);
    }

    // One decision under the blend of two models; both adapt from their own
    // old values with their own shift.
    template <class Word>
    DUV_DECODER_INLINE uint32_t DecodeBitMixed(Word& p0, Word& p1, uint32_t shift0, uint32_t shift1,
                                               uint32_t weight) {
        return DecideAt(TwoModels<Word>{&p0, &p1, Adaptation(shift0), Adaptation(shift1), weight},
                        0);
    }

    // `count` bits of equal probability, the first decoded bit most significant.
    DUV_DECODER_INLINE uint32_t DecodeDirectBits(int32_t count) {
        uint32_t result = 0;
        for (int32_t i = 0; i < count; ++i) {
            Normalize();
            uint32_t half = range >> 1;
            uint32_t bit = low >= half ? 1 : 0;
            low -= half & (0u - bit);
            range = bit ? range - half : half;
            result = (result << 1) | bit;
        }
        return result;
    }

    // An integer of `bits` bits read most significant first; node 1 is the root
    // and node 2n + bit the child of node n, so index 0 is never used.
    //
    // The upper levels of a tree are mostly predictable (move-to-front ranks
    // are small), the lower ones close to even: the first kBranchingLevels
    // decisions branch, the ones below decide without branches (see
    // DecodeTree).
    static constexpr int32_t kBranchingLevels = 4;

    template <class Word>
    DUV_DECODER_INLINE uint32_t DecodeBitTree(Word* probs, int32_t bits, uint32_t shift) {
        return DecodeBitTreeBranching<kBranchingLevels>(probs, bits, shift);
    }

    template <class Word>
    DUV_DECODER_INLINE uint32_t DecodeBitTreeMixed(Word* probs0, Word* probs1, int32_t bits,
                                                   uint32_t shift0, uint32_t shift1,
                                                   uint32_t weight) {
        return DecodeBitTreeMixedBranching<kBranchingLevels>(probs0, probs1, bits, shift0, shift1,
                                                             weight);
    }

    // The trees with the first kLevels decisions taken as branches. Streams
    // that code few bits per symbol are mostly predictable all the way down.
    template <int32_t kLevels, class Word>
    DUV_DECODER_INLINE uint32_t DecodeBitTreeBranching(Word* probs, int32_t bits, uint32_t shift) {
        return DecodeTree<kLevels>(OneModel<Word>{probs, Adaptation(shift)}, bits);
    }

    template <int32_t kLevels, class Word>
    DUV_DECODER_INLINE uint32_t DecodeBitTreeMixedBranching(Word* probs0, Word* probs1,
                                                            int32_t bits, uint32_t shift0,
                                                            uint32_t shift1, uint32_t weight) {
        return DecodeTree<kLevels>(
            TwoModels<Word>{probs0, probs1, Adaptation(shift0), Adaptation(shift1), weight}, bits);
    }

    // The two models weighted equally: the same as DecodeBitTreeMixed with weight 2.
    template <class Word>
    DUV_DECODER_INLINE uint32_t DecodeBitTreeAveraged(Word* probs0, Word* probs1, int32_t bits,
                                                      uint32_t shift0, uint32_t shift1) {
        return DecodeBitTreeMixed(probs0, probs1, bits, shift0, shift1, 2);
    }
    template <int32_t kLevels, class Word>
    DUV_DECODER_INLINE uint32_t DecodeBitTreeAveragedBranching(Word* probs0, Word* probs1,
                                                               int32_t bits, uint32_t shift0,
                                                               uint32_t shift1) {
        return DecodeBitTreeMixedBranching<kLevels>(probs0, probs1, bits, shift0, shift1, 2);
    }

    // Elias-gamma code: a unary prefix of up to `positions` decisions, one model
    // per position, ended by a 1; a prefix of i zeros (i >= 2) is followed by
    // i - 1 raw bits below the leading 1. All zeros ends the prefix without a 1.
    template <class Word>
    DUV_DECODER_INLINE uint32_t DecodeLength(Word* probs, int32_t positions, uint32_t shift) {
        int32_t i = 0;
        while (i < positions && DecodeBit(probs[i], shift) == 0) ++i;
        return LengthValue(i);
    }

    template <class Word>
    DUV_DECODER_INLINE uint32_t DecodeLengthMixed(Word* probs0, Word* probs1, int32_t positions,
                                                  uint32_t shift0, uint32_t shift1,
                                                  uint32_t weight) {
        int32_t i = 0;
        while (i < positions && DecodeBitMixed(probs0[i], probs1[i], shift0, shift1, weight) == 0) {
            ++i;
        }
        return LengthValue(i);
    }

    uint32_t Low() const { return low; }
    uint32_t Range() const { return range; }

  private:
    static constexpr uint32_t kProbabilityScale = 1u << kProbabilityBits;

    // The blend of two models; weight 2 is their mean, written so that a
    // constant weight of 2 folds to one add and one shift.
    static DUV_DECODER_INLINE uint32_t Blend(uint32_t p0, uint32_t p1, uint32_t weight) {
        if (weight == 2) return (p0 + p1) >> 1;
        return (p0 * (4 - weight) + p1 * weight) >> 2;
    }

    // Selects b where mask is all ones, a where it is 0, without a branch.
    static DUV_DECODER_INLINE uint32_t Select(uint32_t a, uint32_t b, uint32_t mask) {
        return a ^ ((a ^ b) & mask);
    }

    // One model word adapted to a decision given as a mask (all ones for a
    // 1), without a branch: p moves by (target - p) >> shift towards 4096
    // after a 0 and towards 2^shift - 1 after a 1, where the arithmetic shift
    // of the negative difference gives exactly p - (p >> shift). A word moves
    // only between its old value and a target, and both targets are below
    // 2^15 (shifts are 4-bit fields), so from 2048 on it always fits 16 bits.
    struct Adaptation {
        uint32_t shift;
        uint32_t flip;  // 4096 ^ (2^shift - 1): turns one target into the other

        explicit Adaptation(uint32_t s) : shift(s), flip(kProbabilityScale ^ ((1u << s) - 1)) {}

        DUV_DECODER_INLINE uint32_t operator()(uint32_t p, uint32_t mask) const {
            return Toward(p, kProbabilityScale ^ (flip & mask));
        }
        // The target after a 1 (after a 0 it is 4096), and the move to a target.
        DUV_DECODER_INLINE uint32_t One() const { return kProbabilityScale ^ flip; }
        DUV_DECODER_INLINE uint32_t Toward(uint32_t p, uint32_t target) const {
            return p + static_cast<uint32_t>(static_cast<int32_t>(target - p) >> shift);
        }
    };

    // The models of a tree node: one array, or two blended. Blended gives the
    // probability a decision at a node uses; Adapt updates the node's words.
    template <class Word>
    struct OneModel {
        Word* probs;
        Adaptation adapt;

        static constexpr int kWords = 1;
        DUV_DECODER_INLINE uint32_t Blended(size_t node) const { return probs[node]; }
        DUV_DECODER_INLINE void Adapt(size_t node, uint32_t mask) const {
            probs[node] = static_cast<Word>(adapt(probs[node], mask));
        }
        DUV_DECODER_INLINE uint32_t One0() const { return adapt.One(); }
        DUV_DECODER_INLINE uint32_t One1() const { return adapt.One(); }
        DUV_DECODER_INLINE void AdaptToward(size_t node, uint32_t target0, uint32_t) const {
            probs[node] = static_cast<Word>(adapt.Toward(probs[node], target0));
        }
    };

    template <class Word>
    struct TwoModels {
        Word* probs0;
        Word* probs1;
        Adaptation adapt0, adapt1;
        uint32_t weight;

        DUV_DECODER_INLINE uint32_t Blended(size_t node) const {
            return Blend(probs0[node], probs1[node], weight);
        }
        // Both words are read before either is written: each adapts from its
        // own old value even where the two arrays are one.
        DUV_DECODER_INLINE void Adapt(size_t node, uint32_t mask) const {
            uint32_t p0 = probs0[node], p1 = probs1[node];
            probs0[node] = static_cast<Word>(adapt0(p0, mask));
            probs1[node] = static_cast<Word>(adapt1(p1, mask));
        }
        static constexpr int kWords = 2;
        DUV_DECODER_INLINE uint32_t One0() const { return adapt0.One(); }
        DUV_DECODER_INLINE uint32_t One1() const { return adapt1.One(); }
        DUV_DECODER_INLINE void AdaptToward(size_t node, uint32_t target0, uint32_t target1) const {
            uint32_t p0 = probs0[node], p1 = probs1[node];
            probs0[node] = static_cast<Word>(adapt0.Toward(p0, target0));
            probs1[node] = static_cast<Word>(adapt1.Toward(p1, target1));
        }
    };

    // One decision as a branch, for the levels that are mostly predictable.
    template <class Models>
    DUV_DECODER_INLINE uint32_t DecideAt(const Models& m, size_t node) {
        uint32_t p = m.Blended(node);
        Normalize();
        uint32_t bound = (range >> kProbabilityBits) * p;
        uint32_t mask = 0;
        if (low < bound) {
            range = bound;
        } else {
            low -= bound;
            range -= bound;
            mask = ~0u;
        }
        m.Adapt(node, mask);
        return mask & 1;
    }

    // The tree walk: the first kLevels decisions branch; below them each is a
    // compare and selects. There the probabilities of both children are
    // loaded while a node is decided and one is selected after it, so the next
    // decision does not wait for a load. The walk is bound by the instructions
    // per decision more than by their latency: the decided node's words are
    // read again to adapt them rather than carried along in registers.
    //
    // Nodes are numbered in the pointer's width: a 32-bit node number, which
    // may wrap, is widened before every access, and the two children's
    // addresses are computed apart instead of one being the other's plus
    // a displacement. Nodes in the pointer's width take 1.6-3.1% less
    // processor time in `gca test -j 1` (text 154.1 -> 151.5 ms, audio 271.9
    // -> 263.6 ms, binaries 224.1 -> 218.1 ms; medians of 9 interleaved runs).
    template <int32_t kLevels, class Models>
    DUV_DECODER_INLINE uint32_t DecodeTree(const Models& m, int32_t bits) {
        if (bits <= 0) return 0;
        size_t node = 1;
        const int32_t branching = bits < kLevels ? bits : kLevels;
        int32_t i = 0;
        DUV_UNROLL_TREE
        for (; i < branching; ++i) node = 2 * node + DecideAt(m, node);
        if (i == bits) return static_cast<uint32_t>(node - (size_t{1} << bits));

        uint32_t p = m.Blended(node);
        DUV_UNROLL_TREE
        for (; i < bits; ++i) {
            uint32_t left = 0, right = 0;
            if (i + 1 < bits) {
                left = m.Blended(2 * node);
                right = m.Blended(2 * node + 1);
            }
            Normalize();
            uint32_t bound = (range >> kProbabilityBits) * p;
#if DUV_DECIDE_SELECTS_TARGETS
            uint32_t target0 = kProbabilityScale, target1 = kProbabilityScale;
            size_t child = 2 * node + 1;
            DecideSelecting<Models::kWords>(bound, left, right, p, m.One0(), m.One1(), target0,
                                            target1, child);
            m.AdaptToward(node, target0, target1);
            node = child;
#else
            uint32_t mask = DecideWithoutBranch(bound, left, right, p);
            m.Adapt(node, mask);
            node = 2 * node + (mask & 1);
#endif
        }
        return static_cast<uint32_t>(node - (size_t{1} << bits));
    }

    // One decision against `bound` without a branch: low and range move to
    // the decided side, p becomes `left` after a 0 and `right` after a 1, and
    // the decision comes back as a mask (all ones for a 1). The chain from one
    // decision to the next runs through range and p into the next multiply.
    // On x86 they are conditional moves, one step after the compare, where
    // the mask arithmetic takes four (set, negate, and, xor); compilers turn
    // the selects into branches or into that arithmetic, never into moves.
    // The moves decode blocks 1.04-1.10x as fast in bench_codec (default
    // settings: text 1.04x, audio 1.10x; fixed settings 1.04-1.07x).
    DUV_DECODER_INLINE uint32_t DecideWithoutBranch(uint32_t bound, uint32_t left, uint32_t right,
                                                    uint32_t& p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        uint32_t zero;  // all ones after a 0: the borrow of low - bound
        uint32_t lowOne = low - bound;
        range -= bound;
        p = left;
        __asm__(
            "cmpl %[bound], %[low]\n\t"
            "cmovael %[lowOne], %[low]\n\t"
            "cmovbl %[bound], %[range]\n\t"
            "cmovael %[right], %[p]\n\t"
            "sbbl %[zero], %[zero]"
            : [low] "+r"(low), [range] "+r"(range), [p] "+r"(p), [zero] "=r"(zero)
            : [bound] "rm"(bound), [lowOne] "rm"(lowOne), [right] "rm"(right)
            : "cc");
        return ~zero;
#else
        uint32_t mask = 0u - static_cast<uint32_t>(low >= bound);
        low -= bound & mask;
        range = Select(bound, range - bound, mask);
        p = Select(left, right, mask);
        return mask;
#endif
    }

#if DUV_DECIDE_SELECTS_TARGETS
    // DecideWithoutBranch with the models' targets selected by the same
    // compare: each target is 4096 on entry and becomes `one` after a 1, and
    // `child` (2 * node + 1 on entry) loses the borrow, so it ends as the
    // decided child. No mask is made, where the mask costs four instructions
    // (set, invert, and two selects of a target each) and the target three
    // (copy, and, xor) per model. `gca test -j 1` takes 1.6-5.2% less
    // processor time (text 152.8 -> 150.4 ms, Shift-JIS 135.5 -> 132.2 ms,
    // binaries 220.6 -> 213.4 ms, audio 268.4 -> 254.5 ms; medians of 9
    // interleaved runs).
    template <int kWords>
    DUV_DECODER_INLINE void DecideSelecting(uint32_t bound, uint32_t left, uint32_t right,
                                            uint32_t& p, uint32_t one0, uint32_t one1,
                                            uint32_t& target0, uint32_t& target1, size_t& child) {
        uint32_t lowOne = low - bound;
        range -= bound;
        p = left;
        if constexpr (kWords == 2) {
            __asm__(
                "cmpl %[bound], %[low]\n\t"
                "cmovael %[lowOne], %[low]\n\t"
                "cmovbl %[bound], %[range]\n\t"
                "cmovael %[right], %[p]\n\t"
                "cmovael %[one0], %[t0]\n\t"
                "cmovael %[one1], %[t1]\n\t"
                "sbbq $0, %[child]"
                : [low] "+r"(low), [range] "+r"(range), [p] "+r"(p), [t0] "+r"(target0),
                  [t1] "+r"(target1), [child] "+r"(child)
                : [bound] "rm"(bound), [lowOne] "rm"(lowOne), [right] "rm"(right),
                  [one0] "rm"(one0), [one1] "rm"(one1)
                : "cc");
        } else {
            __asm__(
                "cmpl %[bound], %[low]\n\t"
                "cmovael %[lowOne], %[low]\n\t"
                "cmovbl %[bound], %[range]\n\t"
                "cmovael %[right], %[p]\n\t"
                "cmovael %[one0], %[t0]\n\t"
                "sbbq $0, %[child]"
                : [low] "+r"(low), [range] "+r"(range), [p] "+r"(p), [t0] "+r"(target0),
                  [child] "+r"(child)
                : [bound] "rm"(bound), [lowOne] "rm"(lowOne), [right] "rm"(right), [one0] "rm"(one0)
                : "cc");
            static_cast<void>(one1);
            static_cast<void>(target1);
        }
    }
#endif

    DUV_DECODER_INLINE uint32_t LengthValue(int32_t prefix) {
        if (prefix <= 1) return static_cast<uint32_t>(prefix);
        return (1u << (prefix - 1)) + DecodeDirectBits(prefix - 1);
    }

    DUV_DECODER_INLINE uint32_t NextByte() {
        if (cursor < end) return *cursor++;
        input->MarkEnd();
        return 0;
    }
    void SkipByte() {
        if (cursor < end) {
            ++cursor;
        } else {
            input->MarkEnd();
        }
    }

    uint32_t low = 0;
    uint32_t range = 0;
    uint32_t buffer = 0;
    MemoryStream* input = nullptr;
    const uint8_t* cursor = nullptr;
    const uint8_t* end = nullptr;
};

}  // namespace duv
