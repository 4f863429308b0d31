// CRC-32 by carry-less multiplication (PCLMULQDQ), after the folding method
// for reflected CRCs: four 128-bit accumulators run 64 bytes apart over the
// message; each step multiplies an accumulator's two halves by x^(512 + 32)
// and x^(512 - 32) modulo P, which moves them 512 bits on, and adds the next
// 16 data bytes. At the end the four fold into one (128-bit steps), the 128
// bits into 64 (x^96, then x^64), and a Barrett reduction gives the 32-bit
// remainder. All polynomials are in the bit-reflected order of the CRC, in
// which bit 0 of the first byte is the highest power.
//
// Where the processor multiplies 256-bit registers (VPCLMULQDQ with AVX2),
// eight accumulators run 128 bytes apart, two to a register, and join into
// the four of the 128-bit form at the end.
//
// The functions are compiled for their instruction sets on their own, so the
// rest of the build keeps its baseline; Crc32 calls each only when the
// processor has what it needs. The i686 build may not assume a 16-byte aligned
// stack (its eight vector registers spill), so the entry realigns it.
#include "crypto/Crc32Folding.h"

#ifdef DUV_CRC32_FOLDING
#include <immintrin.h>

#define DUV_CLMUL_TARGET "sse2,pclmul"
#define DUV_WIDE_TARGET "avx2,pclmul,vpclmulqdq"
#define DUV_CLMUL_FUNCTION __attribute__((target(DUV_CLMUL_TARGET)))
#define DUV_WIDE_FUNCTION __attribute__((target(DUV_WIDE_TARGET)))
#if defined(__i386__)
#define DUV_CLMUL_ENTRY __attribute__((target(DUV_CLMUL_TARGET), force_align_arg_pointer))
#define DUV_WIDE_ENTRY __attribute__((target(DUV_WIDE_TARGET), force_align_arg_pointer))
#else
#define DUV_CLMUL_ENTRY DUV_CLMUL_FUNCTION
#define DUV_WIDE_ENTRY DUV_WIDE_FUNCTION
#endif

namespace duv {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected, x^32 left implicit

// x^n mod P in the reflected order, times x: multiplied by 64 data bits it
// moves them n bits towards the end of the message (the extra x makes up for
// the reflected product coming out one bit short).
constexpr uint64_t ShiftBy(int n) {
    uint32_t v = 0x80000000u;  // x^0
    for (int i = 0; i < n; ++i) v = (v & 1) ? (v >> 1) ^ kPolynomial : v >> 1;
    return uint64_t{v} << 1;
}

constexpr uint64_t Reflect33(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 33; ++i) r |= ((v >> i) & 1) << (32 - i);
    return r;
}

// floor(x^64 / P) with P = 0x104C11DB7 in the ordinary order.
constexpr uint64_t BarrettQuotient() {
    constexpr uint64_t kP = 0x104C11DB7u;
    // window: the 33 dividend bits at powers bit + 32 .. bit, starting with
    // the top ones of x^64 (the dividend's lower bits are all 0).
    uint64_t window = uint64_t{1} << 32;
    uint64_t quotient = 0;
    for (int bit = 32; bit >= 0; --bit) {
        if ((window >> 32) & 1) {
            quotient |= uint64_t{1} << bit;
            window ^= kP;
        }
        window <<= 1;
    }
    return quotient;
}

constexpr uint64_t kFold8Low = ShiftBy(1024 + 32), kFold8High = ShiftBy(1024 - 32);
constexpr uint64_t kFold4Low = ShiftBy(512 + 32), kFold4High = ShiftBy(512 - 32);
constexpr uint64_t kFold1Low = ShiftBy(128 + 32), kFold1High = ShiftBy(128 - 32);
constexpr uint64_t kFold64 = ShiftBy(64);
constexpr uint64_t kBarrettMu = Reflect33(BarrettQuotient());
constexpr uint64_t kBarrettPoly = (uint64_t{kPolynomial} << 1) | 1;

DUV_CLMUL_FUNCTION inline __m128i Pair(uint64_t low, uint64_t high) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

DUV_CLMUL_FUNCTION inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Moves accumulator x on by the distance the multipliers k stand for and adds
// the data that start there.
DUV_CLMUL_FUNCTION inline __m128i Fold(__m128i x, __m128i k, __m128i data) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), data);
}

// Joins four accumulators 16 bytes apart into one, folds in the remaining
// 16-byte blocks and reduces the 128 bits to the 32-bit register.
DUV_CLMUL_FUNCTION inline uint32_t Finish(__m128i x0, __m128i x1, __m128i x2, __m128i x3,
                                          const uint8_t* p, size_t n) {
    const __m128i fold1 = Pair(kFold1Low, kFold1High);
    __m128i x = Fold(Fold(Fold(x0, fold1, x1), fold1, x2), fold1, x3);
    for (; n >= 16; n -= 16, p += 16) x = Fold(x, fold1, Load(p));

    // 128 bits to 96: the low half times x^96 onto the high half.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, fold1, 0x10));
    // 96 bits to 64: the low 32 bits times x^64 onto the rest.
    x = _mm_xor_si128(_mm_srli_si128(x, 4),
                      _mm_clmulepi64_si128(_mm_and_si128(x, low32), Pair(kFold64, 0), 0x00));
    // Barrett: q = floor(x / P) from the low 32 bits times mu, then x - q * P.
    const __m128i barrett = Pair(kBarrettPoly, kBarrettMu);
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
    x = _mm_xor_si128(x, q);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

// Two 128-bit accumulators per register, each multiplied by the same pair.
DUV_WIDE_FUNCTION inline __m256i FoldWide(__m256i x, __m256i k, __m256i data) {
    const __m256i low = _mm256_clmulepi64_epi128(x, k, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(x, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), data);
}

DUV_WIDE_FUNCTION inline __m256i LoadWide(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Loads the 32 bytes at offset i and, for the copying form, stores them at
// the same offset of the copy: the copy then costs no second pass.
template <bool kCopy>
DUV_WIDE_FUNCTION inline __m256i Take(const uint8_t* p, uint8_t* copy, size_t i) {
    const __m256i bytes = LoadWide(p + i);
    if constexpr (kCopy) _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + i), bytes);
    return bytes;
}

// Eight accumulators in four registers, 128 bytes per step; at the end the
// first four fold 512 bits on onto the last four, which the 128-bit code
// finishes. The copying form copies the bytes of the 128-byte steps.
template <bool kCopy>
DUV_WIDE_FUNCTION inline uint32_t FoldWideSteps(const uint8_t* p, size_t n, uint32_t c,
                                                uint8_t* copy) {
    const __m256i start = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(c)));
    __m256i y0 = _mm256_xor_si256(Take<kCopy>(p, copy, 0), start);
    __m256i y1 = Take<kCopy>(p, copy, 32);
    __m256i y2 = Take<kCopy>(p, copy, 64);
    __m256i y3 = Take<kCopy>(p, copy, 96);
    const __m256i fold8 = _mm256_broadcastsi128_si256(Pair(kFold8Low, kFold8High));
    size_t i = 128;
    for (; i + 128 <= n; i += 128) {
        y0 = FoldWide(y0, fold8, Take<kCopy>(p, copy, i));
        y1 = FoldWide(y1, fold8, Take<kCopy>(p, copy, i + 32));
        y2 = FoldWide(y2, fold8, Take<kCopy>(p, copy, i + 64));
        y3 = FoldWide(y3, fold8, Take<kCopy>(p, copy, i + 96));
    }
    const __m256i fold4 = _mm256_broadcastsi128_si256(Pair(kFold4Low, kFold4High));
    const __m256i z0 = FoldWide(y0, fold4, y2);
    const __m256i z1 = FoldWide(y1, fold4, y3);
    return Finish(_mm256_castsi256_si128(z0), _mm256_extracti128_si256(z0, 1),
                  _mm256_castsi256_si128(z1), _mm256_extracti128_si256(z1, 1), p + i, n - i);
}

}  // namespace

DUV_CLMUL_ENTRY uint32_t FoldCrc32(const uint8_t* p, size_t n, uint32_t c) {
    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = Load(p + 16);
    __m128i x2 = Load(p + 32);
    __m128i x3 = Load(p + 48);
    p += 64;
    n -= 64;
    const __m128i fold4 = Pair(kFold4Low, kFold4High);
    for (; n >= 64; n -= 64, p += 64) {
        x0 = Fold(x0, fold4, Load(p));
        x1 = Fold(x1, fold4, Load(p + 16));
        x2 = Fold(x2, fold4, Load(p + 32));
        x3 = Fold(x3, fold4, Load(p + 48));
    }
    return Finish(x0, x1, x2, x3, p, n);
}

DUV_WIDE_ENTRY uint32_t FoldCrc32Wide(const uint8_t* p, size_t n, uint32_t c) {
    return FoldWideSteps<false>(p, n, c, nullptr);
}

DUV_WIDE_ENTRY uint32_t FoldCrc32WideCopy(const uint8_t* p, size_t n, uint32_t c, uint8_t* copy) {
    return FoldWideSteps<true>(p, n, c, copy);
}

}  // namespace duv
#endif
