#include "crypto/Crc32.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace duv {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // x^32 + ... + 1, bit-reflected
constexpr int kSlices = 16;                    // bytes folded per step of the fast loop
constexpr int kOperators = 64;                 // zero-byte operators for 2^0 .. 2^63 bytes

// slices[0] is the byte table; slices[k][i] is the register after byte i
// followed by k zero bytes, so sixteen lookups advance the register over
// sixteen bytes at once.
uint32_t slices[kSlices][256];
// zeroBytes[k] advances a raw register over 2^k zero bytes: word j is the
// image of bit j.
uint32_t zeroBytes[kOperators][32];
std::atomic<int32_t> tablesReady{0};

uint32_t Times(const uint32_t* matrix, uint32_t vector) {
    uint32_t product = 0;
    for (int j = 0; vector != 0; ++j, vector >>= 1) {
        if (vector & 1) product ^= matrix[j];
    }
    return product;
}

void Square(uint32_t* square, const uint32_t* matrix) {
    for (int n = 0; n < 32; ++n) square[n] = Times(matrix, matrix[n]);
}

void BuildByteTables() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        slices[0][i] = c;
    }
    for (int k = 1; k < kSlices; ++k) {
        for (int i = 0; i < 256; ++i) {
            uint32_t c = slices[k - 1][i];
            slices[k][i] = (c >> 8) ^ slices[0][c & 0xFF];
        }
    }
}

void BuildZeroOperators() {
    uint32_t odd[32];  // one zero bit
    odd[0] = kPolynomial;
    for (int j = 1; j < 32; ++j) odd[j] = uint32_t{1} << (j - 1);
    uint32_t even[32];
    Square(even, odd);  // two zero bits
    Square(odd, even);  // four zero bits
    Square(zeroBytes[0], odd);
    for (int k = 1; k < kOperators; ++k) Square(zeroBytes[k], zeroBytes[k - 1]);
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline uint32_t Slice4(uint32_t word, int base) {
    return slices[base + 3][word & 0xFF] ^ slices[base + 2][(word >> 8) & 0xFF] ^
           slices[base + 1][(word >> 16) & 0xFF] ^ slices[base][word >> 24];
}

}  // namespace

Crc32::Crc32() {
    if (tablesReady.load(std::memory_order_acquire)) return;
    BuildByteTables();
    BuildZeroOperators();
    tablesReady.store(1, std::memory_order_release);
}

uint32_t Crc32::Update(const void* bytes, uint32_t length, uint32_t crc) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~crc;
    if constexpr (std::endian::native == std::endian::little) {
        for (; length >= kSlices; length -= kSlices, p += kSlices) {
            c = Slice4(Load32(p) ^ c, 12) ^ Slice4(Load32(p + 4), 8) ^ Slice4(Load32(p + 8), 4) ^
                Slice4(Load32(p + 12), 0);
        }
    }
    for (; length != 0; --length) c = slices[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t Crc32::Compute(const void* bytes, uint32_t length) {
    return Update(bytes, length, 0);
}

uint32_t Crc32::Combine(uint32_t crc1, uint64_t /*unused*/, uint32_t crc2, uint64_t len2) {
    uint32_t r = crc1;
    for (int k = 0; len2 != 0; ++k, len2 >>= 1) {
        if (len2 & 1) r = Times(zeroBytes[k], r);
    }
    return r ^ crc2;
}

}  // namespace duv
