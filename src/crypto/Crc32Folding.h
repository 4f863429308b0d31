#pragma once
// The carry-less multiplication kernel of Crc32 (x86 with PCLMULQDQ).
#include <cstddef>
#include <cstdint>

namespace duv {

// Built into this program for the target processor family.
#if defined(__x86_64__) || defined(__i386__)
#define DUV_CRC32_FOLDING 1
#endif

// Inputs shorter than these go to the narrower loop: below them the fold's
// set-up and final reduction cost more than the steps they replace.
constexpr size_t kFoldMinimum = 128;
constexpr size_t kWideFoldMinimum = 512;

// Advance the raw (uninverted) register c over n bytes, n a multiple of 16.
// FoldCrc32: n at least 64, only where CpuHasPclmul() is 1.
uint32_t FoldCrc32(const uint8_t* p, size_t n, uint32_t c);
// FoldCrc32Wide: n at least 128, only where CpuHasVpclmul() is 1.
uint32_t FoldCrc32Wide(const uint8_t* p, size_t n, uint32_t c);
// The same, also copying the bytes of its 128-byte steps, the first
// n - n % 128, to copy[0 ..); the caller copies the rest.
uint32_t FoldCrc32WideCopy(const uint8_t* p, size_t n, uint32_t c, uint8_t* copy);

}  // namespace duv
