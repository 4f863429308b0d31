#include "crypto/MersenneTwister.h"

#include "platform/Win32.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define DUV_MT_SSE2 1
#include <emmintrin.h>
// i686 builds may assume neither SSE2 nor a 16-byte aligned stack, so the
// vector code is compiled for SSE2 on its own and its entry realigns the stack.
#if defined(__GNUC__)
#define DUV_SSE2_FUNCTION __attribute__((target("sse2")))
#else
#define DUV_SSE2_FUNCTION
#endif
#if defined(__GNUC__) && defined(__i386__)
#define DUV_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define DUV_SSE2_ENTRY DUV_SSE2_FUNCTION
#endif
#else
#define DUV_SSE2_ENTRY
#endif

namespace duv {
namespace {

constexpr int32_t kN = MersenneTwister::kStateWords;
constexpr int32_t kM = 397;
constexpr int32_t kFirstRun = kN - kM;  // 227 words twisted against words still to come
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;
constexpr uint32_t kTemperB = 0x9D2C5680u;
constexpr uint32_t kTemperC = 0xEFC60000u;
constexpr uint32_t kLcgMultiplier = 69069;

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

int32_t SimdAvailable() {
#ifdef DUV_MT_SSE2
    return CpuHasSse2() ? 1 : 0;
#else
    return 0;
#endif
}

}  // namespace

MersenneTwister::MersenneTwister() : useSimd(SimdAvailable()) {
    SeedDefault();
}

void MersenneTwister::Seed(uint32_t seed) {
    // The 69069 congruential seeding: the high half of one step and the high
    // half of the next make up each state word.
    for (int32_t i = 0; i < kN; ++i) {
        uint32_t high = seed & 0xFFFF0000u;
        seed = kLcgMultiplier * seed + 1;
        state[i] = high | (seed >> 16);
        seed = kLcgMultiplier * seed + 1;
    }
    Refill();
}

void MersenneTwister::SeedArray(const uint32_t* words, int32_t count) {
    if (count < 1) return;  // nothing to repeat: the generator stays as it is
    for (int32_t i = 0, j = 0; i < kN; ++i, j = (j + 1 == count) ? 0 : j + 1) state[i] = words[j];
    Refill();
}

void MersenneTwister::SetUseSimd(int32_t flag) {
    useSimd = (flag && SimdAvailable()) ? 1 : 0;
}

void MersenneTwister::Refill() {
#ifdef DUV_MT_SSE2
    if (useSimd) {
        RefillSimd();
        return;
    }
#endif
    RefillPlain();
}

void MersenneTwister::RefillPlain() {
    int32_t kk = 0;
    for (; kk < kFirstRun; ++kk) state[kk] = Twist(state[kk], state[kk + 1], state[kk + kM]);
    state[kN] = state[0];  // the last step below reads the new word 0 from here
    for (; kk < kN; ++kk) state[kk] = Twist(state[kk], state[kk + 1], state[kk - kFirstRun]);
    for (int32_t i = 0; i < kN; ++i) output[i] = Temper(state[i]);
    index = 0;
}

#ifdef DUV_MT_SSE2
namespace {

// Four twist steps kk .. kk+3 at once. Every word read is either still old
// (kk+1 .. kk+4) or was finished at least 227 steps earlier (lagged), so the
// lanes do not depend on each other.
DUV_SSE2_FUNCTION
inline void Twist4(uint32_t* kk, const uint32_t* lagged) {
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

DUV_SSE2_FUNCTION
inline void Temper4(uint32_t* out, const uint32_t* in) {
    const __m128i b = _mm_set1_epi32(static_cast<int>(kTemperB));
    const __m128i c = _mm_set1_epi32(static_cast<int>(kTemperC));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), b));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), c));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), y);
}

}  // namespace
#endif

// The same twist and tempering, four words per step. The first run
// (227 words) is 56 four-word steps and three single ones; the second run
// (397 words) is 99 four-word steps and the last word alone, which reads the
// sentinel.
DUV_SSE2_ENTRY
void MersenneTwister::RefillSimd() {
#ifdef DUV_MT_SSE2
    int32_t kk = 0;
    for (; kk + 4 <= kFirstRun; kk += 4) Twist4(state + kk, state + kk + kM);
    for (; kk < kFirstRun; ++kk) state[kk] = Twist(state[kk], state[kk + 1], state[kk + kM]);
    state[kN] = state[0];
    for (; kk + 4 <= kN; kk += 4) Twist4(state + kk, state + kk - kFirstRun);
    for (; kk < kN; ++kk) state[kk] = Twist(state[kk], state[kk + 1], state[kk - kFirstRun]);
    for (int32_t i = 0; i < kN; i += 4) Temper4(output + i, state + i);
    index = 0;
#else
    RefillPlain();
#endif
}

}  // namespace duv
