#pragma once
// The carry-less multiplication kernel of Crc32 (x86 with PCLMULQDQ).
#include <cstddef>
#include <cstdint>

namespace duv {

// Built into this program for the target processor family.
#if defined(__x86_64__) || defined(__i386__)
#define DUV_CRC32_FOLDING 1
#endif

// Inputs shorter than this go to the sliced loop: below it the fold's set-up
// and final reduction cost more than the table lookups they replace.
constexpr size_t kFoldMinimum = 128;

// Advances the raw (uninverted) register c over n bytes, n a multiple of 16
// and at least 64. Only for processors where CpuHasPclmul() is 1.
uint32_t FoldCrc32(const uint8_t* p, size_t n, uint32_t c);

}  // namespace duv
