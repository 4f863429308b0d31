// The twist and tempering of MT19937 over a whole block, plainly and four or
// eight words per step. The vector forms are compiled for their instruction
// set on their own, so the rest of the build keeps its baseline; callers run
// them only where the processor has it. The i686 build may assume neither a
// 16- nor a 32-byte aligned stack, so each entry realigns it and every state
// access is an unaligned load or store.
#include "crypto/MersenneRefill.h"

#ifdef DUV_MT_VECTOR
#include <immintrin.h>

#define DUV_SSE2_FUNCTION __attribute__((target("sse2")))
#define DUV_AVX2_FUNCTION __attribute__((target("avx2")))
#if defined(__i386__)
#define DUV_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#define DUV_AVX2_ENTRY __attribute__((target("avx2"), force_align_arg_pointer))
#else
#define DUV_SSE2_ENTRY DUV_SSE2_FUNCTION
#define DUV_AVX2_ENTRY DUV_AVX2_FUNCTION
#endif
#endif

namespace duv {
namespace {

constexpr int32_t kN = 624;
constexpr int32_t kM = 397;
constexpr int32_t kFirstRun = kN - kM;  // 227 words twisted against words still to come
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;
constexpr uint32_t kTemperB = 0x9D2C5680u;
constexpr uint32_t kTemperC = 0xEFC60000u;

inline uint32_t Twist(uint32_t current, uint32_t next, uint32_t lagged) {
    uint32_t y = (current & kUpper) | (next & kLower);
    return lagged ^ (y >> 1) ^ ((y & 1) ? kMatrix : 0);
}

inline uint32_t Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & kTemperB;
    y ^= (y << 15) & kTemperC;
    return y ^ (y >> 18);
}

inline void TwistOne(uint32_t* state, int32_t kk, int32_t lag) {
    state[kk] = Twist(state[kk], state[kk + 1], state[kk + lag]);
}

}  // namespace

void RefillPlain(uint32_t* state, uint32_t* output) {
    int32_t kk = 0;
    for (; kk < kFirstRun; ++kk) TwistOne(state, kk, kM);
    state[kN] = state[0];  // the last step below reads the new word 0 from here
    for (; kk < kN; ++kk) TwistOne(state, kk, -kFirstRun);
    for (int32_t i = 0; i < kN; ++i) output[i] = Temper(state[i]);
}

#ifdef DUV_MT_VECTOR
namespace {

// Steps kk .. kk+3 (or kk+7) at once. Every word read is either still old
// (kk+1 .. kk+8) or was finished at least 227 steps earlier (lagged), so the
// lanes do not depend on each other.
DUV_SSE2_FUNCTION inline void Twist4(uint32_t* kk, const uint32_t* lagged) {
    const __m128i upper = _mm_set1_epi32(static_cast<int>(kUpper));
    const __m128i lower = _mm_set1_epi32(static_cast<int>(kLower));
    const __m128i matrix = _mm_set1_epi32(static_cast<int>(kMatrix));
    __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kk));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kk + 1));
    __m128i y = _mm_or_si128(_mm_and_si128(current, upper), _mm_and_si128(next, lower));
    __m128i odd = _mm_srai_epi32(_mm_slli_epi32(y, 31), 31);  // all ones where y is odd
    __m128i result = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lagged)),
                                   _mm_srli_epi32(y, 1));
    result = _mm_xor_si128(result, _mm_and_si128(odd, matrix));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(kk), result);
}

DUV_SSE2_FUNCTION inline void Temper4(uint32_t* out, const uint32_t* in) {
    const __m128i b = _mm_set1_epi32(static_cast<int>(kTemperB));
    const __m128i c = _mm_set1_epi32(static_cast<int>(kTemperC));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), b));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), c));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), y);
}

DUV_AVX2_FUNCTION inline void Twist8(uint32_t* kk, const uint32_t* lagged) {
    const __m256i upper = _mm256_set1_epi32(static_cast<int>(kUpper));
    const __m256i lower = _mm256_set1_epi32(static_cast<int>(kLower));
    const __m256i matrix = _mm256_set1_epi32(static_cast<int>(kMatrix));
    __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kk));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kk + 1));
    __m256i y = _mm256_or_si256(_mm256_and_si256(current, upper), _mm256_and_si256(next, lower));
    __m256i odd = _mm256_srai_epi32(_mm256_slli_epi32(y, 31), 31);
    __m256i result = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged)),
                                      _mm256_srli_epi32(y, 1));
    result = _mm256_xor_si256(result, _mm256_and_si256(odd, matrix));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kk), result);
}

DUV_AVX2_FUNCTION inline void Temper8(uint32_t* out, const uint32_t* in) {
    const __m256i b = _mm256_set1_epi32(static_cast<int>(kTemperB));
    const __m256i c = _mm256_set1_epi32(static_cast<int>(kTemperC));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), b));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), c));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), y);
}

}  // namespace

// The first run (227 words) is 56 four-word steps and three single ones; the
// second run (397 words) is 99 four-word steps and the last word alone, which
// reads the sentinel.
DUV_SSE2_ENTRY void RefillSse2(uint32_t* state, uint32_t* output) {
    int32_t kk = 0;
    for (; kk + 4 <= kFirstRun; kk += 4) Twist4(state + kk, state + kk + kM);
    for (; kk < kFirstRun; ++kk) TwistOne(state, kk, kM);
    state[kN] = state[0];
    for (; kk + 4 <= kN; kk += 4) Twist4(state + kk, state + kk - kFirstRun);
    for (; kk < kN; ++kk) TwistOne(state, kk, -kFirstRun);
    for (int32_t i = 0; i < kN; i += 4) Temper4(output + i, state + i);
}

// The first run is 28 eight-word steps and three single ones; the second run
// 49 eight-word steps and five single ones, the last reading the sentinel
// (an eight-word step there would write past it). 624 words temper in 78 steps.
DUV_AVX2_ENTRY void RefillAvx2(uint32_t* state, uint32_t* output) {
    int32_t kk = 0;
    for (; kk + 8 <= kFirstRun; kk += 8) Twist8(state + kk, state + kk + kM);
    for (; kk < kFirstRun; ++kk) TwistOne(state, kk, kM);
    state[kN] = state[0];
    for (; kk + 8 <= kN; kk += 8) Twist8(state + kk, state + kk - kFirstRun);
    for (; kk < kN; ++kk) TwistOne(state, kk, -kFirstRun);
    for (int32_t i = 0; i < kN; i += 8) Temper8(output + i, state + i);
}
#endif

}  // namespace duv
