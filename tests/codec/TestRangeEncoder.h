#pragma once
// Encoding side of the range coder, kept in the tests so hand-written
// sequences of decisions can be turned into coded streams. It is a plain
// carry-propagating range encoder over a 31-bit window: its output starts with
// a byte that carries nothing, which the decoder skips.
#include <cstdint>
#include <vector>

namespace duv::test {

class TestRangeEncoder {
  public:
    void EncodeBit(uint32_t& p, uint32_t shift, uint32_t bit) {
        uint32_t bound = (range >> 12) * p;
        if (bit == 0) {
            range = bound;
            p += (4096 - p) >> shift;
        } else {
            low += bound;
            range -= bound;
            p -= p >> shift;
        }
        Normalize();
    }

    void EncodeBitMixed(uint32_t& p0, uint32_t& p1, uint32_t shift0, uint32_t shift1,
                        uint32_t weight, uint32_t bit) {
        uint32_t p = (p0 * (4 - weight) + p1 * weight) >> 2;
        uint32_t bound = (range >> 12) * p;
        if (bit == 0) {
            range = bound;
            p0 += (4096 - p0) >> shift0;
            p1 += (4096 - p1) >> shift1;
        } else {
            low += bound;
            range -= bound;
            p0 -= p0 >> shift0;
            p1 -= p1 >> shift1;
        }
        Normalize();
    }

    void EncodeDirectBits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            uint32_t half = range >> 1;
            if ((value >> i) & 1) {
                low += half;
                range -= half;
            } else {
                range = half;
            }
            Normalize();
        }
    }

    void EncodeBitTree(uint32_t* probs, int bits, uint32_t shift, uint32_t value) {
        uint32_t node = 1;
        for (int i = bits - 1; i >= 0; --i) {
            uint32_t bit = (value >> i) & 1;
            EncodeBit(probs[node], shift, bit);
            node = 2 * node + bit;
        }
    }

    void EncodeBitTreeMixed(uint32_t* probs0, uint32_t* probs1, int bits, uint32_t shift0,
                            uint32_t shift1, uint32_t weight, uint32_t value) {
        uint32_t node = 1;
        for (int i = bits - 1; i >= 0; --i) {
            uint32_t bit = (value >> i) & 1;
            EncodeBitMixed(probs0[node], probs1[node], shift0, shift1, weight, bit);
            node = 2 * node + bit;
        }
    }

    // Elias-gamma: k zeros then a 1 for a value of k significant bits (the 1 is
    // left out when k is 32), then the k - 1 bits below the leading one.
    template <class Decide>
    void EncodeLengthWith(uint32_t value, Decide decide) {
        int k = 0;
        while (k < 32 && (value >> k) != 0) ++k;
        for (int i = 0; i < k; ++i) decide(i, 0);
        if (k < 32) decide(k, 1);
        if (k >= 2) EncodeDirectBits(value - (1u << (k - 1)), k - 1);
    }

    void EncodeLength(uint32_t* probs, uint32_t shift, uint32_t value) {
        EncodeLengthWith(value, [&](int i, uint32_t bit) { EncodeBit(probs[i], shift, bit); });
    }

    void EncodeLengthMixed(uint32_t* probs0, uint32_t* probs1, uint32_t shift0, uint32_t shift1,
                           uint32_t weight, uint32_t value) {
        EncodeLengthWith(value, [&](int i, uint32_t bit) {
            EncodeBitMixed(probs0[i], probs1[i], shift0, shift1, weight, bit);
        });
    }

    std::vector<uint8_t> Finish() {
        for (int i = 0; i < 5; ++i) ShiftLow();
        return out;
    }

  private:
    void Normalize() {
        while (range <= 0x800000) {
            range <<= 8;
            ShiftLow();
        }
    }

    void ShiftLow() {
        uint32_t carry = static_cast<uint32_t>(low >> 31);
        if ((low & 0x7FFFFFFF) < 0x7F800000 || carry != 0) {
            uint8_t byte = cache;
            do {
                out.push_back(static_cast<uint8_t>(byte + carry));
                byte = 0xFF;
            } while (--pending != 0);
            cache = static_cast<uint8_t>(low >> 23);
        }
        ++pending;
        low = (low & 0x7FFFFF) << 8;
    }

    uint64_t low = 0;
    uint32_t range = 0x80000000;
    uint8_t cache = 0;
    uint32_t pending = 1;
    std::vector<uint8_t> out;
};

}  // namespace duv::test
