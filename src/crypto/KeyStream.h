#pragma once
// The key words of the archive cipher, made from generator outputs and XORed
// onto data. Key word j of a run comes from outputs g = outputs[8j .. 8j+8):
//   rotl(g0 ^ g2, fold(g1 ^ g3)) ^ rotl(g4 ^ g6, fold(g5 ^ g7)),
// fold(x) = (x ^ x >> 8 ^ x >> 16 ^ x >> 24) & 31, and goes onto data[4j ..
// 4j+4) least significant byte first.
#include <bit>
#include <cstdint>

namespace duv {

#if defined(__x86_64__) || defined(__i386__)
#define DUV_KEY_STREAM_AVX2 1
#endif

inline uint32_t MakeKeyWord(const uint32_t* g) {
    auto fold = [](uint32_t x) { return int((x ^ (x >> 8) ^ (x >> 16) ^ (x >> 24)) & 31); };
    return std::rotl(g[0] ^ g[2], fold(g[1] ^ g[3])) ^ std::rotl(g[4] ^ g[6], fold(g[5] ^ g[7]));
}

// XORs `words` key words (at least 1) from outputs[0 .. 8 * words) onto
// data[0 .. 4 * words) and returns the last key word.
uint32_t XorKeyWords(const uint32_t* outputs, uint32_t words, uint8_t* data);
#ifdef DUV_KEY_STREAM_AVX2
// The same, eight key words per step; only where CpuHasAvx2() is 1.
uint32_t XorKeyWordsAvx2(const uint32_t* outputs, uint32_t words, uint8_t* data);
#endif

}  // namespace duv
