#include "crypto/GcaCipher.h"

#include <algorithm>

#include "crypto/KeyStream.h"
#include "platform/CpuFeatures.h"

namespace duv {
namespace {

constexpr int32_t kKeyWords = MersenneTwister::kStateWords;
constexpr uint32_t kLcgMultiplier = 69069;

// Spreads a key byte, read as signed, over a word: 0x41 -> 0x41414141,
// 0xC1 -> 0xFFFFFFC1.
inline uint32_t WidenKeyByte(uint8_t byte) {
    uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
    w |= w << 8;
    return w | (w << 16);
}

// The key-word loop for this generator: eight words per step where its
// vector refill is on and the processor has AVX2.
using XorKeyWordsFunction = uint32_t (*)(const uint32_t*, uint32_t, uint8_t*);
XorKeyWordsFunction KeyWordLoop(const MersenneTwister& generator) {
#ifdef DUV_KEY_STREAM_AVX2
    static const bool avx2 = CpuHasAvx2() != 0;
    if (generator.UsesSimd() && avx2) return XorKeyWordsAvx2;
#else
    (void)generator;
#endif
    return XorKeyWords;
}

}  // namespace

GcaCipher::GcaCipher() {
    Reset();
}

void GcaCipher::SetKey(ByteString key) {
    counter = 0;
    // Mix the key bytes into 624 words: byte i lands in word (i + 1) mod 624,
    // pushing what the word held before up by one byte.
    uint32_t mix[kKeyWords] = {};
    const size_t n = key.size();
    for (size_t i = 0, j = 1; i < n; ++i, j = (j + 1 == kKeyWords) ? 0 : j + 1) {
        mix[j] = WidenKeyByte(static_cast<uint8_t>(key[i])) ^ (mix[j] << 8);
    }
    // XOR the mixed words, repeated with period n + 1, onto the state the
    // 69069 seeding gives for the default seed.
    const int32_t period = (n < size_t{kKeyWords}) ? static_cast<int32_t>(n) + 1 : kKeyWords;
    uint32_t words[kKeyWords];
    uint32_t s = kDefaultSeed;
    for (int32_t i = 0, m = 0; i < kKeyWords; ++i, m = (m + 1 == period) ? 0 : m + 1) {
        uint32_t t = kLcgMultiplier * s + 1;
        words[i] = ((s & 0xFFFF0000u) | (t >> 16)) ^ mix[m];
        s = kLcgMultiplier * t + 1;
    }
    generator.SeedArray(words, kKeyWords);
}

void GcaCipher::SeedArray(const uint32_t* words, int32_t count) {
    counter = 0;
    generator.SeedArray(words, count);
}

void GcaCipher::Seed(uint32_t value) {
    counter = 0;
    generator.Seed(value);
}

void GcaCipher::Reset() {
    counter = 0;
    generator.Seed(kDefaultSeed);
}

void GcaCipher::Encrypt(void* bytes, int32_t length) {
    if (length <= 0) return;
    auto* p = static_cast<uint8_t*>(bytes);
    auto n = static_cast<uint32_t>(length);
    // Finish the current key word byte by byte, then XOR whole words straight
    // from the generator's output block, then start a new word for the tail;
    // the key stream is the one NextKeyByte gives.
    for (; n != 0 && (counter & 3) != 0; --n) *p++ ^= NextKeyByte();
    const XorKeyWordsFunction loop = KeyWordLoop(generator);
    while (n >= 4) {
        const uint32_t* outputs = nullptr;
        const auto pending = static_cast<uint32_t>(generator.Pending(&outputs));
        uint32_t words = std::min(n / 4, pending / 8);
        if (words != 0) {
            keyWord = loop(outputs, words, p);
            generator.Advance(int32_t(8 * words));
        } else {  // a key word's eight outputs straddle two blocks
            uint32_t g[8];
            generator.NextEight(g);
            words = 1;
            keyWord = XorKeyWords(g, 1, p);
        }
        counter += 4 * words;
        p += 4 * words;
        n -= 4 * words;
    }
    for (; n != 0; --n) *p++ ^= NextKeyByte();
}

void GcaCipher::Decrypt(void* bytes, int32_t length) {
    Encrypt(bytes, length);
}

uint8_t GcaCipher::NextKeyByte() {
    const uint32_t shift = (counter & 3) * 8;
    if (shift == 0) keyWord = NextKeyWord();
    ++counter;
    return static_cast<uint8_t>(keyWord >> shift);
}

uint32_t GcaCipher::NextKeyWord() {
    uint32_t g[8];
    generator.NextEight(g);
    return MakeKeyWord(g);
}

}  // namespace duv
