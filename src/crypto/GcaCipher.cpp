#include "crypto/GcaCipher.h"

#include <bit>
#include <cstring>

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

// Rotation count from all four bytes of a word.
inline int Fold(uint32_t x) {
    return static_cast<int>((x ^ (x >> 8) ^ (x >> 16) ^ (x >> 24)) & 31);
}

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
    // Finish the current key word byte by byte, then XOR whole words, then
    // start a new word for the tail; the key stream is the one NextKeyByte gives.
    for (; n != 0 && (counter & 3) != 0; --n) *p++ ^= NextKeyByte();
    for (; n >= 4; n -= 4, p += 4) {
        keyWord = NextKeyWord();
        counter += 4;
        XorWord(p, keyWord);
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
    return std::rotl(g[0] ^ g[2], Fold(g[1] ^ g[3])) ^ std::rotl(g[4] ^ g[6], Fold(g[5] ^ g[7]));
}

}  // namespace duv
