// CRC-32 along three paths, the widest the processor can run chosen once
// with the tables: eight-way sliced tables over four interleaved lanes on any
// processor; folding by carry-less multiplication of 128-bit registers
// (PCLMULQDQ) or of 256-bit ones (VPCLMULQDQ), with the tables for the last
// bytes and for inputs too short to repay the fold's set-up. Over 1 MiB the
// sliced loop kept pace with zlib's, the 128-bit fold ran 2.3 times and the
// 256-bit fold 4.7 times as fast (bench_crypto, BM_Crc32Path).
#include "crypto/Crc32.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "crypto/Crc32Folding.h"
#include "platform/CpuFeatures.h"

namespace duv {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // x^32 + ... + 1, bit-reflected
constexpr int kSlices = 8;                     // bytes folded per step of the fast loop
constexpr int kOperators = 64;                 // zero-byte operators for 2^0 .. 2^63 bytes
constexpr int kLanes = 4;                      // independent registers over one chunk
constexpr int kLaneLog2 = 8;
constexpr uint32_t kLaneBytes = uint32_t{1} << kLaneLog2;
constexpr uint32_t kChunkBytes = kLanes * kLaneBytes;

// slices[0] is the byte table; slices[k][i] is the register after byte i
// followed by k zero bytes, so eight lookups advance the register over eight
// bytes at once.
uint32_t slices[kSlices][256];
// zeroBytes[k] advances a raw register over 2^k zero bytes: word j is the
// image of bit j.
uint32_t zeroBytes[kOperators][32];
// laneShift[k][i] is zeroBytes[kLaneLog2] applied to byte i placed at byte k
// of the register: four lookups advance a register over one lane.
uint32_t laneShift[4][256];
// Set with the tables: the widest path the processor can run.
Crc32::Path fastest = Crc32::Path::kSliced;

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
    for (int k = 0; k < 4; ++k) {
        for (uint32_t i = 0; i < 256; ++i)
            laneShift[k][i] = Times(zeroBytes[kLaneLog2], i << (8 * k));
    }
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

// Advances raw register c over the eight bytes at p.
inline uint32_t Step8(const uint8_t* p, uint32_t c) {
    return Slice4(Load32(p) ^ c, 4) ^ Slice4(Load32(p + 4), 0);
}

inline uint32_t ShiftOverLane(uint32_t c) {
    return laneShift[0][c & 0xFF] ^ laneShift[1][(c >> 8) & 0xFF] ^ laneShift[2][(c >> 16) & 0xFF] ^
           laneShift[3][c >> 24];
}

// One chunk as four lanes whose registers run independently (the lanes after
// the first start from zero), so the lookups of different lanes overlap. A
// raw register is linear in its start value and the data, hence
// CRC(A || B) = shift_|B|(CRC(A)) ^ CRC_from_zero(B) joins them again.
inline uint32_t Chunk(const uint8_t* p, uint32_t c) {
    uint32_t c0 = c, c1 = 0, c2 = 0, c3 = 0;
    for (uint32_t i = 0; i < kLaneBytes; i += 8) {
        c0 = Step8(p + i, c0);
        c1 = Step8(p + kLaneBytes + i, c1);
        c2 = Step8(p + 2 * kLaneBytes + i, c2);
        c3 = Step8(p + 3 * kLaneBytes + i, c3);
    }
    return ShiftOverLane(ShiftOverLane(ShiftOverLane(c0) ^ c1) ^ c2) ^ c3;
}

// Advances raw register c over n bytes by the tables.
uint32_t UpdateSliced(const uint8_t* p, uint32_t n, uint32_t c) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; n >= kChunkBytes; n -= kChunkBytes, p += kChunkBytes) c = Chunk(p, c);
        for (; n >= kSlices; n -= kSlices, p += kSlices) c = Step8(p, c);
    }
    for (; n != 0; --n) c = slices[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

// The whole 16-byte blocks by folding, the tail by the tables; `widest` is
// a path the processor can run.
uint32_t UpdateFolded(Crc32::Path widest, const uint8_t* p, uint32_t n, uint32_t c) {
#ifdef DUV_CRC32_FOLDING
    const uint32_t blocks = n & ~uint32_t{15};
    if (widest == Crc32::Path::kWideFolded && n >= kWideFoldMinimum) {
        c = FoldCrc32Wide(p, blocks, c);
    } else if (n >= kFoldMinimum) {
        c = FoldCrc32(p, blocks, c);
    } else {
        return UpdateSliced(p, n, c);
    }
    p += blocks;
    n -= blocks;
#else
    (void)widest;
#endif
    return UpdateSliced(p, n, c);
}

uint32_t UpdateAlongPath(Crc32::Path path, const uint8_t* p, uint32_t n, uint32_t c) {
    return path == Crc32::Path::kSliced ? UpdateSliced(p, n, c) : UpdateFolded(path, p, n, c);
}

bool BuildTables() {
    BuildByteTables();
    BuildZeroOperators();
#ifdef DUV_CRC32_FOLDING
    if (CpuHasPclmul()) fastest = Crc32::Path::kFolded;
    if (CpuHasVpclmul()) fastest = Crc32::Path::kWideFolded;
#endif
    return true;
}

}  // namespace

// The tables are built under the guard of a function-local static: a thread
// that constructs a Crc32 while another is building them waits until they
// are complete, and every later construction only checks the guard.
Crc32::Crc32() {
    [[maybe_unused]] static const bool built = BuildTables();
}

uint32_t Crc32::Update(const void* bytes, uint32_t length, uint32_t crc) {
    return ~UpdateAlongPath(fastest, static_cast<const uint8_t*>(bytes), length, ~crc);
}

uint32_t Crc32::UpdateAlong(Path path, const void* bytes, uint32_t length, uint32_t crc) {
    const Path runnable = std::min(path, fastest);
    return ~UpdateAlongPath(runnable, static_cast<const uint8_t*>(bytes), length, ~crc);
}

uint32_t Crc32::UpdateCopy(void* destination, const void* bytes, uint32_t length, uint32_t crc) {
    auto* copy = static_cast<uint8_t*>(destination);
    const auto* p = static_cast<const uint8_t*>(bytes);
#ifdef DUV_CRC32_FOLDING
    if (fastest == Path::kWideFolded && length >= kWideFoldMinimum) {
        const uint32_t blocks = length & ~uint32_t{15};
        uint32_t c = FoldCrc32WideCopy(p, blocks, ~crc, copy);
        const uint32_t copied = blocks & ~uint32_t{127};
        std::memcpy(copy + copied, p + copied, length - copied);
        c = UpdateSliced(p + blocks, length - blocks, c);
        return ~c;
    }
#endif
    if (length != 0) std::memcpy(copy, p, length);
    return Update(p, length, crc);
}

Crc32::Path Crc32::FastestPath() {
    Crc32 tablesBuilt;  // the choice is made with the tables
    return fastest;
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
