#pragma once
// Encoding side of the 32-bit range coder (the decoder is codec/RangeDecoder.h).
//
// The encoder mirrors the decoder's interval exactly: the same initial width
// 0x80, the same renormalisation (before each decision, while the width is
// 2^23 or less) and the same split of the width for every kind of decision.
// `low` is the bottom of the interval; a carry out of it propagates into the
// bytes not yet written (one pending byte plus a run of 0xFF bytes).
//
// The decoder's code register holds 31 bits, so the code bytes it takes in are
// the encoder's bytes shifted left by one bit across byte boundaries, after a
// first byte it skips. The encoder therefore writes each code byte shifted by
// one bit into the output, and starts with the skipped byte, which is 0. At
// the end it picks the value of the final interval with the most trailing zero
// bits and drops trailing zero bytes: the decoder reads zeros past the end.
//
// A decision the model makes impossible (a 0 under probability 0, or a 1 that
// leaves no width, which only shift 0 can produce) cannot be coded; the
// encoder then marks itself failed and the caller must not use its output.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/BlockFormat.h"

namespace duv {

// A model's probability of a 0, in units of 2^-kProbabilityBits. Sixteen bits
// hold it (it stays at most 2^kProbabilityBits) and halve the context tables'
// cache footprint; being of another type than the coder's width also lets the
// compiler keep the width in a register across each store to a model.
using Probability = uint16_t;

class RangeEncoder {
  public:
    // Starts a new stream appended to *output.
    explicit RangeEncoder(std::vector<uint8_t>* output) : out(output), start(output->size()) {}

    // One decision under probability `p` of a 0; `p` adapts by `shift`.
    [[gnu::always_inline]] void EncodeBit(Probability& p, uint32_t shift, uint32_t bit) {
        Normalize();
        const uint32_t bound = (range >> kProbabilityBits) * p;
        Split(bound, bit);
        p = static_cast<Probability>(Adapt(p, shift, bit));
        if (shift == 0) CheckWidth();
    }

    // One decision under the blend of two models, both adapting with their own shift.
    [[gnu::always_inline]] void EncodeBitMixed(Probability& p0, Probability& p1, uint32_t shift0,
                                               uint32_t shift1, uint32_t weight, uint32_t bit) {
        Normalize();
        const uint32_t p = (p0 * (4 - weight) + p1 * weight) >> 2;
        Split((range >> kProbabilityBits) * p, bit);
        p0 = static_cast<Probability>(Adapt(p0, shift0, bit));
        p1 = static_cast<Probability>(Adapt(p1, shift1, bit));
        if (shift0 == 0 || shift1 == 0) CheckWidth();
    }

    // The low `count` bits of value, most significant first, each of
    // probability one half (a 1 takes the larger half of an odd width).
    [[gnu::always_inline]] void EncodeDirectBits(uint32_t value, int32_t count) {
        for (int32_t i = count - 1; i >= 0; --i) {
            Normalize();
            uint32_t half = range >> 1;
            if ((value >> i) & 1) {
                low += half;
                range -= half;
            } else {
                range = half;
            }
        }
    }

    // value (bits wide) as a bit tree: node 1 is the root, node 2n + bit the child of n.
    [[gnu::always_inline]] void EncodeBitTree(Probability* probs, int32_t bits, uint32_t shift,
                                              uint32_t value) {
        const uint32_t path = value | (1u << bits);  // as in EncodeBitTreeMixed
#pragma GCC unroll 8
        for (int32_t i = bits - 1; i >= 0; --i)
            EncodeBit(probs[path >> (i + 1)], shift, (path >> i) & 1);
    }

    [[gnu::always_inline]] void EncodeBitTreeMixed(Probability* probs0, Probability* probs1,
                                                   int32_t bits, uint32_t shift0, uint32_t shift1,
                                                   uint32_t weight, uint32_t value) {
        // The node of the decision on bit i is the bits above it under a
        // leading 1, so no node is carried from one decision to the next, and
        // the eight decisions of a byte are unrolled. The last columns of the
        // corpus folders' 1 MiB blocks (encoder_bench's BM_CorpusSymbolEncode,
        // medians of 3 interleaved runs) code 1.04x as fast on text and
        // images, 1.03-1.04x on the others for the path, and 1.04x on text,
        // 1.01-1.03x on the others for the unrolling (which also inlines the
        // symbol encoder's run length).
        const uint32_t path = value | (1u << bits);
#pragma GCC unroll 8
        for (int32_t i = bits - 1; i >= 0; --i) {
            const uint32_t node = path >> (i + 1);
            EncodeBitMixed(probs0[node], probs1[node], shift0, shift1, weight, (path >> i) & 1);
        }
    }

    // The two models weighted equally, (p0 + p1) >> 1: weight 2 of the blend.
    [[gnu::always_inline]] void EncodeBitTreeAveraged(Probability* probs0, Probability* probs1,
                                                      int32_t bits, uint32_t shift0,
                                                      uint32_t shift1, uint32_t value) {
        EncodeBitTreeMixed(probs0, probs1, bits, shift0, shift1, 2, value);
    }

    // Elias-gamma code under one model per prefix position: a value of bit
    // length k is k zeros, a terminating 1 (left out when k == positions) and
    // its k - 1 bits below the leading 1. Values need at most `positions` bits.
    [[gnu::always_inline]] void EncodeLength(Probability* probs, int32_t positions, uint32_t shift,
                                             uint32_t value) {
        int32_t k = BitLength(value);
        for (int32_t i = 0; i < k; ++i) EncodeBit(probs[i], shift, 0);
        if (k < positions) EncodeBit(probs[k], shift, 1);
        if (k >= 2) EncodeDirectBits(value, k - 1);
    }

    [[gnu::always_inline]] void EncodeLengthMixed(Probability* probs0, Probability* probs1,
                                                  int32_t positions, uint32_t shift0,
                                                  uint32_t shift1, uint32_t weight,
                                                  uint32_t value) {
        int32_t k = BitLength(value);
        for (int32_t i = 0; i < k; ++i)
            EncodeBitMixed(probs0[i], probs1[i], shift0, shift1, weight, 0);
        if (k < positions) EncodeBitMixed(probs0[k], probs1[k], shift0, shift1, weight, 1);
        if (k >= 2) EncodeDirectBits(value, k - 1);
    }

    // Writes the last bytes; returns the length of the whole stream. No
    // decision may follow.
    [[gnu::always_inline]] uint32_t Finish() {
        // Any value in [low, low + range) decodes the same decisions; the one
        // with the most trailing zeros leaves the fewest bytes to write.
        for (int b = 32; b > 0; --b) {
            uint64_t mask = (uint64_t{1} << b) - 1;
            uint64_t value = (low + mask) & ~mask;
            if (value < low + range) {
                low = value;
                break;
            }
        }
        for (int i = 0; i < 5; ++i) ShiftLow();
        PutByte(0);
        while (out->size() > start && out->back() == 0) out->pop_back();
        return static_cast<uint32_t>(out->size() - start);
    }

    // True once a decision could not be coded.
    bool Failed() const {
        return failed;
    }

  private:
    static constexpr uint32_t kProbabilityScale = 1u << kProbabilityBits;

    static int32_t BitLength(uint32_t value) {
        return static_cast<int32_t>(std::bit_width(value));
    }

    // The bits of coded data are as good as random, so the split and the
    // adaptation select their results instead of branching on the bit: the
    // compiler turned a plain choice into a branch in the symbol encoder's
    // loop. Masks there code the last columns of the corpus folders' 1 MiB
    // blocks (encoder_bench's BM_CorpusSymbolEncode, medians of 2-3
    // interleaved runs) 1.32x as fast on audio, 1.17x on Shift-JIS, 1.16x on
    // binaries, text and images unchanged; the width's choice told even odds
    // (a conditional move) instead of a mask, 1.04x as fast again.
    [[gnu::always_inline]] void Split(uint32_t bound, uint32_t bit) {
        const uint32_t mask = 0u - bit;
        low += bound & mask;
        range = __builtin_expect_with_probability(bit, 1, 0.5) ? range - bound : bound;
    }

    // A 0 moves p up by (scale - p) >> shift, a 1 down by p >> shift, which
    // is -((2^shift - 1 - p) >> shift) with the shift arithmetic: both are
    // one move toward a target the bit selects, a few instructions fewer than
    // two moves and a selection. Symbol coding of the corpus folders' last
    // columns (as above) is 1.05x as fast on text, 1.06-1.09x on the others.
    [[gnu::always_inline]] static uint32_t Adapt(uint32_t p, uint32_t shift, uint32_t bit) {
        const uint32_t mask = 0u - bit;
        const uint32_t target =
            kProbabilityScale + ((((1u << shift) - 1) - kProbabilityScale) & mask);
        return p + static_cast<uint32_t>(static_cast<int32_t>(target - p) >> shift);
    }

    [[gnu::always_inline]] void Normalize() {
        while (range <= kRangeThreshold) {
            range <<= 8;
            ShiftLow();
        }
    }

    // Only a model of shift 0 reaches certainty: any other shift keeps a
    // probability within 1..scale - 1, so a blend of two such models does
    // too, and both parts of a width above 2^23 split by it stay above 0.
    // A constant shift drops the test: symbol coding as above 1.02-1.03x as
    // fast.
    [[gnu::always_inline]] void CheckWidth() {
        if (range == 0) {
            failed = true;
            range = kRangeThreshold + 1;  // keeps the coder running; its output is void
        }
    }

    // Moves the top byte of `low` out: it is held back while a carry may still
    // reach it (it is 0xFF and no carry came yet), then written with the carry.
    [[gnu::always_inline]] void ShiftLow() {
        if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
            const uint32_t carry = static_cast<uint32_t>(low >> 32);
            PutByte((cache + carry) & 0xFF);
            for (; cacheSize > 1; --cacheSize) PutByte((0xFF + carry) & 0xFF);
            cacheSize = 0;
            cache = static_cast<uint32_t>(low >> 24) & 0xFF;
        }
        ++cacheSize;
        low = (low & 0x00FFFFFF) << 8;
    }

    // Writes one code byte, shifted by one bit into the output.
    [[gnu::always_inline]] void PutByte(uint32_t byte) {
        if (leadingBytes > 0) {
            --leadingBytes;
            return;
        }
        out->push_back(static_cast<uint8_t>((previous << 1) | (byte >> 7)));
        previous = byte;
    }

    std::vector<uint8_t>* out;
    size_t start;
    uint64_t low = 0;  // bottom of the interval, carry in bit 32
    uint32_t range = kRangeInitial;
    uint32_t cache = 0;         // the byte below which a carry may still arrive
    uint64_t cacheSize = 1;     // cache plus the 0xFF bytes behind it
    uint32_t previous = 0;      // last byte before the one-bit shift
    uint32_t leadingBytes = 4;  // bytes above the initial width: always 0, not written
    bool failed = false;
};

}  // namespace duv
