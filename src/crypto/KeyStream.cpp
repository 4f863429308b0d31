// The key words of the cipher, one at a time or eight per step with AVX2.
// Eight per step, read straight from the generator's output block, made the
// cipher (with the eight-word refill) three times as fast as one word at a
// time from eight copied outputs (bench_crypto, BM_GcaCipherDecrypt beside
// BM_PreviousCipherDecrypt).
#include "crypto/KeyStream.h"

#include <cstring>

#ifdef DUV_KEY_STREAM_AVX2
#include <immintrin.h>

#define DUV_AVX2_FUNCTION __attribute__((target("avx2")))
#if defined(__i386__)
#define DUV_AVX2_ENTRY __attribute__((target("avx2"), force_align_arg_pointer))
#else
#define DUV_AVX2_ENTRY DUV_AVX2_FUNCTION
#endif
#endif

namespace duv {
namespace {

inline void XorWord(uint8_t* p, uint32_t keyWord) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        word ^= keyWord;
        std::memcpy(p, &word, sizeof word);
    } else {
        for (int i = 0; i < 4; ++i) p[i] ^= static_cast<uint8_t>(keyWord >> (8 * i));
    }
}

}  // namespace

uint32_t XorKeyWords(const uint32_t* outputs, uint32_t words, uint8_t* data) {
    uint32_t keyWord = 0;
    for (uint32_t j = 0; j < words; ++j, outputs += 8, data += 4) {
        keyWord = MakeKeyWord(outputs);
        XorWord(data, keyWord);
    }
    return keyWord;
}

#ifdef DUV_KEY_STREAM_AVX2
namespace {

DUV_AVX2_FUNCTION inline __m256i Fold(__m256i x) {
    x = _mm256_xor_si256(_mm256_xor_si256(x, _mm256_srli_epi32(x, 8)),
                         _mm256_xor_si256(_mm256_srli_epi32(x, 16), _mm256_srli_epi32(x, 24)));
    return _mm256_and_si256(x, _mm256_set1_epi32(31));
}

// Lane-wise rotate left by r (0..31): a shift right by 32 gives 0, so r = 0
// leaves a unchanged.
DUV_AVX2_FUNCTION inline __m256i RotateLeft(__m256i a, __m256i r) {
    const __m256i back = _mm256_sub_epi32(_mm256_set1_epi32(32), r);
    return _mm256_or_si256(_mm256_sllv_epi32(a, r), _mm256_srlv_epi32(a, back));
}

// The eight outputs of key word i, loaded as one register, XORed with itself
// moved two words down within each 128-bit half: words 0 and 1 of the low
// half become g0 ^ g2 and g1 ^ g3, of the high half g4 ^ g6 and g5 ^ g7.
DUV_AVX2_FUNCTION inline __m256i Pairs(const uint32_t* g) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g));
    return _mm256_xor_si256(x, _mm256_srli_si256(x, 8));
}

// Gathers from the Pairs of four key words i .. i+3 the rotated halves
// [rotl(g0 ^ g2, fold(g1 ^ g3)) of i .. i+3 | rotl(g4 ^ g6, ...) of i .. i+3].
DUV_AVX2_FUNCTION inline __m256i RotatedHalves(const uint32_t* g) {
    const __m256i p01 = _mm256_unpacklo_epi64(Pairs(g), Pairs(g + 8));
    const __m256i p23 = _mm256_unpacklo_epi64(Pairs(g + 16), Pairs(g + 24));
    const __m256 a = _mm256_castsi256_ps(p01), b = _mm256_castsi256_ps(p23);
    const __m256i values = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i counts = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    return RotateLeft(values, Fold(counts));
}

}  // namespace

// Eight key words per step from 64 outputs, in the order of the data; the
// last words of a run (fewer than eight) take the plain loop.
DUV_AVX2_ENTRY uint32_t XorKeyWordsAvx2(const uint32_t* outputs, uint32_t words, uint8_t* data) {
    uint32_t last = 0;
    for (; words >= 8; words -= 8, outputs += 64, data += 32) {
        const __m256i low = RotatedHalves(outputs);        // key words 0 .. 3
        const __m256i high = RotatedHalves(outputs + 32);  // key words 4 .. 7
        const __m256i keys = _mm256_xor_si256(_mm256_permute2x128_si256(low, high, 0x20),
                                              _mm256_permute2x128_si256(low, high, 0x31));
        __m256i* p = reinterpret_cast<__m256i*>(data);
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), keys));
        last = static_cast<uint32_t>(_mm256_extract_epi32(keys, 7));
    }
    return words != 0 ? XorKeyWords(outputs, words, data) : last;
}
#endif

}  // namespace duv
