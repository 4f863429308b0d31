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

class RangeEncoder {
public:
    // Starts a new stream appended to *output.
    explicit RangeEncoder(std::vector<uint8_t>* output) : out(output), start(output->size()) {}

    // One decision under probability `p` of a 0; `p` adapts by `shift`.
    void EncodeBit(uint32_t& p, uint32_t shift, uint32_t bit) {
        Normalize();
        uint32_t bound = (range >> kProbabilityBits) * p;
        if (bit == 0) {
            range = bound;
            p += (kProbabilityScale - p) >> shift;
        } else {
            low += bound;
            range -= bound;
            p -= p >> shift;
        }
        CheckWidth();
    }

    // One decision under the blend of two models, both adapting with their own shift.
    void EncodeBitMixed(uint32_t& p0, uint32_t& p1, uint32_t shift0, uint32_t shift1,
                        uint32_t weight, uint32_t bit) {
        Normalize();
        uint32_t p = (p0 * (4 - weight) + p1 * weight) >> 2;
        uint32_t bound = (range >> kProbabilityBits) * p;
        if (bit == 0) {
            range = bound;
            p0 += (kProbabilityScale - p0) >> shift0;
            p1 += (kProbabilityScale - p1) >> shift1;
        } else {
            low += bound;
            range -= bound;
            p0 -= p0 >> shift0;
            p1 -= p1 >> shift1;
        }
        CheckWidth();
    }

    // The low `count` bits of value, most significant first, each of
    // probability one half (a 1 takes the larger half of an odd width).
    void EncodeDirectBits(uint32_t value, int32_t count) {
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
    void EncodeBitTree(uint32_t* probs, int32_t bits, uint32_t shift, uint32_t value) {
        uint32_t node = 1;
        for (int32_t i = bits - 1; i >= 0; --i) {
            uint32_t bit = (value >> i) & 1;
            EncodeBit(probs[node], shift, bit);
            node = 2 * node + bit;
        }
    }

    void EncodeBitTreeMixed(uint32_t* probs0, uint32_t* probs1, int32_t bits, uint32_t shift0,
                            uint32_t shift1, uint32_t weight, uint32_t value) {
        uint32_t node = 1;
        for (int32_t i = bits - 1; i >= 0; --i) {
            uint32_t bit = (value >> i) & 1;
            EncodeBitMixed(probs0[node], probs1[node], shift0, shift1, weight, bit);
            node = 2 * node + bit;
        }
    }

    // The two models weighted equally, (p0 + p1) >> 1: weight 2 of the blend.
    void EncodeBitTreeAveraged(uint32_t* probs0, uint32_t* probs1, int32_t bits, uint32_t shift0,
                               uint32_t shift1, uint32_t value) {
        EncodeBitTreeMixed(probs0, probs1, bits, shift0, shift1, 2, value);
    }

    // Elias-gamma code under one model per prefix position: a value of bit
    // length k is k zeros, a terminating 1 (left out when k == positions) and
    // its k - 1 bits below the leading 1. Values need at most `positions` bits.
    void EncodeLength(uint32_t* probs, int32_t positions, uint32_t shift, uint32_t value) {
        int32_t k = BitLength(value);
        for (int32_t i = 0; i < k; ++i) EncodeBit(probs[i], shift, 0);
        if (k < positions) EncodeBit(probs[k], shift, 1);
        if (k >= 2) EncodeDirectBits(value, k - 1);
    }

    void EncodeLengthMixed(uint32_t* probs0, uint32_t* probs1, int32_t positions, uint32_t shift0,
                           uint32_t shift1, uint32_t weight, uint32_t value) {
        int32_t k = BitLength(value);
        for (int32_t i = 0; i < k; ++i)
            EncodeBitMixed(probs0[i], probs1[i], shift0, shift1, weight, 0);
        if (k < positions) EncodeBitMixed(probs0[k], probs1[k], shift0, shift1, weight, 1);
        if (k >= 2) EncodeDirectBits(value, k - 1);
    }

    // Writes the last bytes; returns the length of the whole stream. No
    // decision may follow.
    uint32_t Finish();

    // True once a decision could not be coded.
    bool Failed() const { return failed; }

private:
    static constexpr uint32_t kProbabilityScale = 1u << kProbabilityBits;

    static int32_t BitLength(uint32_t value) { return static_cast<int32_t>(std::bit_width(value)); }

    void Normalize() {
        while (range <= kRangeThreshold) {
            range <<= 8;
            ShiftLow();
        }
    }

    void CheckWidth() {
        if (range == 0) {
            failed = true;
            range = kRangeThreshold + 1;  // keeps the coder running; its output is void
        }
    }

    void ShiftLow();
    void PutByte(uint32_t byte);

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
