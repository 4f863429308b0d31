#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "crypto/GcaCipher.h"
#include "crypto/KeyStream.h"
#include "crypto/Mt19937Reference.h"
#include "platform/CpuFeatures.h"

namespace duv {
namespace {

using test::LoadedMt19937;
using test::MtState;
using test::SeedBy69069;
using Bytes = std::vector<uint8_t>;

uint32_t Widen(uint8_t byte) {
    const uint32_t c = uint32_t(int32_t(int8_t(byte)));
    const uint32_t w = c | (c << 8);
    return w | (w << 16);
}

// The key schedule written out plainly, with modulo arithmetic throughout.
MtState ReferenceKeyWords(const ByteString& key) {
    std::vector<uint32_t> mix(624, 0);
    for (size_t i = 0; i < key.size(); ++i) {
        const size_t j = (i + 1) % 624;
        mix[j] = Widen(uint8_t(key[i])) ^ (mix[j] << 8);
    }
    const size_t period = std::min<size_t>(key.size() + 1, 624);
    MtState words = SeedBy69069(kDefaultSeed);
    for (size_t i = 0; i < 624; ++i) words[i] ^= mix[i % period];
    return words;
}

// The key stream from a standard-library MT19937: eight outputs per key word,
// four key bytes per word, low byte first.
Bytes ReferenceStream(std::mt19937 engine, size_t n) {
    auto rotl = [](uint32_t a, uint32_t r) { return r == 0 ? a : (a << r) | (a >> (32 - r)); };
    auto fold = [](uint32_t x) { return (x ^ (x >> 8) ^ (x >> 16) ^ (x >> 24)) & 31; };
    Bytes stream;
    while (stream.size() < n) {
        uint32_t g[8];
        for (uint32_t& word : g) word = engine();
        const uint32_t keyWord =
            rotl(g[0] ^ g[2], fold(g[1] ^ g[3])) ^ rotl(g[4] ^ g[6], fold(g[5] ^ g[7]));
        for (int b = 0; b < 4 && stream.size() < n; ++b)
            stream.push_back(uint8_t(keyWord >> (8 * b)));
    }
    return stream;
}

Bytes ReferenceStreamForKey(const ByteString& key, size_t n) {
    return ReferenceStream(LoadedMt19937(ReferenceKeyWords(key)), n);
}

Bytes KeyStreamByBytes(GcaCipher& cipher, size_t n) {
    Bytes stream(n);
    for (uint8_t& b : stream) b = cipher.NextKeyByte();
    return stream;
}

Bytes KeyStreamByEncrypt(GcaCipher& cipher, size_t n) {
    Bytes stream(n, 0);
    cipher.Encrypt(stream.data(), int32_t(n));
    return stream;
}

ByteString RandomKey(size_t n, uint32_t seed) {
    std::mt19937 engine(seed);
    ByteString key(n, '\0');
    for (char& c : key) c = char(engine() >> 24);  // zero bytes and bytes >= 0x80 included
    return key;
}

// 5000 key bytes span sixteen generator blocks (312 key bytes each).
constexpr size_t kStreamLength = 5000;

TEST(GcaCipher, KeyStreamMatchesReferenceForAnyKey) {
    std::vector<ByteString> keys = {"", "ZorbaPlinthMuxery", "ZorbaPlinthMuxeryBodkin",
                                    ByteString("ab\0cd", 5)};
    for (size_t n : {1, 2, 17, 623, 624, 625, 1247, 1248, 2000}) keys.push_back(RandomKey(n, n));
    for (const ByteString& key : keys) {
        const Bytes expected = ReferenceStreamForKey(key, kStreamLength);
        GcaCipher byBytes, byEncrypt;
        byBytes.SetKey(key);
        byEncrypt.SetKey(key);
        EXPECT_EQ(KeyStreamByBytes(byBytes, kStreamLength), expected)
            << "key length " << key.size();
        EXPECT_EQ(KeyStreamByEncrypt(byEncrypt, kStreamLength), expected)
            << "key length " << key.size();
    }
}

// Keys whose mixed words can be worked out by hand: the generator state must
// be the default-seeded state XORed with mix[i mod period].
TEST(GcaCipher, KeyScheduleMixesBytesAsDescribed) {
    struct Case {
        const char* what;
        ByteString key;
        std::map<size_t, uint32_t> mix;
        size_t period;
    };
    auto withBytes = [](size_t n, std::map<size_t, uint8_t> bytes) {
        ByteString key(n, '\0');
        for (auto [at, value] : bytes) key[at] = char(value);
        return key;
    };
    const Case cases[] = {
        {"byte below 0x80", "\x41", {{1, 0x41414141u}}, 2},
        {"0x7F", "\x7F", {{1, 0x7F7F7F7Fu}}, 2},
        {"0x80", "\x80", {{1, 0xFFFFFF80u}}, 2},
        {"byte above 0x80", "\xC1", {{1, 0xFFFFFFC1u}}, 2},
        {"zero byte lengthens the period", ByteString("a\0", 2), {{1, 0x61616161u}}, 3},
        {"zero bytes only", ByteString(3, '\0'), {}, 4},
        {"byte 623 lands in word 0", withBytes(624, {{623, 0x05}}), {{0, 0x05050505u}}, 624},
        {"byte 624 shifts word 1",
         withBytes(625, {{0, 0x01}, {624, 0x02}}),
         {{1, 0x03030302u}},
         624},
        {"signed byte shifted up", withBytes(625, {{0, 0x80}}), {{1, 0xFFFF8000u}}, 624},
    };
    for (const Case& c : cases) {
        MtState words = SeedBy69069(kDefaultSeed);
        for (size_t i = 0; i < words.size(); ++i) {
            auto found = c.mix.find(i % c.period);
            if (found != c.mix.end()) words[i] ^= found->second;
        }
        GcaCipher cipher;
        cipher.SetKey(c.key);
        EXPECT_EQ(KeyStreamByBytes(cipher, 1000), ReferenceStream(LoadedMt19937(words), 1000))
            << c.what;
    }
}

TEST(GcaCipher, EmptyKeyResetAndNewCipherAgree) {
    const Bytes expected = ReferenceStream(LoadedMt19937(SeedBy69069(kDefaultSeed)), 2000);
    GcaCipher fresh;
    GcaCipher emptyKey;
    KeyStreamByBytes(emptyKey, 13);
    emptyKey.SetKey("");
    GcaCipher reset;
    reset.SetKey("something");
    KeyStreamByBytes(reset, 6);
    reset.Reset();
    EXPECT_EQ(KeyStreamByBytes(fresh, 2000), expected);
    EXPECT_EQ(KeyStreamByBytes(emptyKey, 2000), expected);
    EXPECT_EQ(KeyStreamByBytes(reset, 2000), expected);
}

// Seed and SeedArray restart the stream at its first byte, even mid-word.
TEST(GcaCipher, SeedAndSeedArrayRestartTheStream) {
    std::mt19937 fill(10);
    MtState words;
    for (uint32_t& word : words) word = fill();
    GcaCipher cipher;
    KeyStreamByBytes(cipher, 5);
    cipher.Seed(0xDEADBEEFu);
    EXPECT_EQ(KeyStreamByBytes(cipher, 700),
              ReferenceStream(LoadedMt19937(SeedBy69069(0xDEADBEEFu)), 700));
    KeyStreamByBytes(cipher, 3);
    cipher.SeedArray(words.data(), 624);
    EXPECT_EQ(KeyStreamByBytes(cipher, 700), ReferenceStream(LoadedMt19937(words), 700));
    KeyStreamByBytes(cipher, 1);
    cipher.SetKey("k");
    EXPECT_EQ(KeyStreamByBytes(cipher, 700), ReferenceStreamForKey("k", 700));
}

TEST(GcaCipher, EncryptingTwiceRestores) {
    std::mt19937 fill(11);
    Bytes plain(10007);
    for (uint8_t& b : plain) b = uint8_t(fill());
    Bytes data = plain;
    GcaCipher encryptor, decryptor;
    encryptor.SetKey("passphrase");
    decryptor.SetKey("passphrase");
    encryptor.Encrypt(data.data(), int32_t(data.size()));
    EXPECT_NE(data, plain);
    decryptor.Decrypt(data.data(), int32_t(data.size()));
    EXPECT_EQ(data, plain);
}

// Pieces of any size, at any byte alignment, give the one-piece result;
// empty and negative pieces consume nothing. 5 + 3 draws two key words in
// the first call and uses bytes 1..3 of the second word in the next.
TEST(GcaCipher, PiecewiseEqualsWhole) {
    const std::vector<std::vector<int32_t>> patterns = {
        {5, 3},
        {8},
        {1, 1, 1, 1, 1, 1, 1, 1},
        {3, 0, 5},
        {2, -1, 6, INT32_MIN},
        {7, 1, 4, 9},
        {4, 4, 4, 4},
        {311, 2, 1},
        {1, 624, 3},
        {0, 13, 1000, 2, 3},
    };
    for (const auto& pattern : patterns) {
        int32_t total = 0;
        for (int32_t piece : pattern) total += std::max(piece, 0);
        GcaCipher whole, pieces;
        whole.SetKey("pieces");
        pieces.SetKey("pieces");
        // One spare byte in front so the pieces start at every alignment.
        Bytes expected(size_t(total) + 1, 0x5A), actual = expected;
        whole.Encrypt(expected.data() + 1, total);
        uint8_t* p = actual.data() + 1;
        for (int32_t piece : pattern) {
            pieces.Encrypt(p, piece);
            p += std::max(piece, 0);
        }
        EXPECT_EQ(actual, expected) << "first piece " << pattern[0] << " of " << pattern.size();
        EXPECT_EQ(whole.NextKeyByte(), pieces.NextKeyByte());
    }
    // Random piece sizes over a long run.
    std::mt19937 sizes(12);
    GcaCipher whole, pieces;
    Bytes expected(20000, 0), actual(20000, 0);
    whole.Encrypt(expected.data(), int32_t(expected.size()));
    for (size_t at = 0; at < actual.size();) {
        const size_t n = std::min<size_t>(sizes() % 23, actual.size() - at);
        pieces.Decrypt(actual.data() + at, int32_t(n));
        at += n;
    }
    EXPECT_EQ(actual, expected);
}

TEST(GcaCipher, NonPositiveLengthsChangeNothing) {
    const Bytes expected = ReferenceStreamForKey("", 8);
    for (int32_t consumed : {0, 3}) {
        GcaCipher cipher;
        KeyStreamByBytes(cipher, size_t(consumed));
        Bytes buffer(4, 0x77);
        for (int32_t length : {0, -1, -4, INT32_MIN}) {
            cipher.Encrypt(buffer.data(), length);
            cipher.Decrypt(buffer.data(), length);
        }
        EXPECT_EQ(buffer, Bytes(4, 0x77));
        EXPECT_EQ(cipher.NextKeyByte(), expected[size_t(consumed)]);
    }
}

// A copy taken after k key bytes, assigned back after more use, resumes at
// byte k + 1, whether k ends a key word, sits inside one or ends a block.
TEST(GcaCipher, CopyResumesWhereItWasTaken) {
    const Bytes stream = ReferenceStreamForKey("resume", 4000);
    for (size_t taken : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{8},
                         size_t{311}, size_t{312}, size_t{313}, size_t{2495}}) {
        GcaCipher cipher;
        cipher.SetKey("resume");
        ASSERT_EQ(KeyStreamByBytes(cipher, taken), Bytes(stream.begin(), stream.begin() + taken));
        const GcaCipher saved(cipher);
        KeyStreamByEncrypt(cipher, 700);
        GcaCipher copy(saved);
        cipher = saved;
        const Bytes expected(stream.begin() + taken, stream.begin() + taken + 1000);
        EXPECT_EQ(KeyStreamByEncrypt(cipher, 1000), expected) << "taken after " << taken;
        EXPECT_EQ(KeyStreamByBytes(copy, 1000), expected) << "taken after " << taken;
    }
}

// The plain and the vector forms (generator refill and key-word loop) give
// the reference stream over many generator blocks, whole and in pieces that
// end inside key words and inside blocks, at odd buffer offsets.
TEST(GcaCipher, PlainAndVectorFormsGiveTheReferenceStream) {
    constexpr size_t kLong = 100003;  // about 320 generator blocks
    std::mt19937 sizes(14);
    for (const ByteString& key :
         {ByteString(""), ByteString("ZorbaPlinthMuxery"), RandomKey(700, 3)}) {
        const Bytes expected = ReferenceStreamForKey(key, kLong);
        for (int32_t simd : {0, 1}) {
            GcaCipher whole, pieces;
            whole.SetUseSimd(simd);
            pieces.SetUseSimd(simd);
            whole.SetKey(key);
            pieces.SetKey(key);
            Bytes buffer(kLong + 3, 0), pieced(kLong + 3, 0);
            whole.Encrypt(buffer.data() + 3, int32_t(kLong));
            EXPECT_EQ(Bytes(buffer.begin() + 3, buffer.end()), expected)
                << "simd " << simd << " key length " << key.size();
            for (size_t at = 0; at < kLong;) {
                const size_t n = std::min<size_t>(sizes() % 1500, kLong - at);
                pieces.Decrypt(pieced.data() + 3 + at, int32_t(n));
                at += n;
            }
            EXPECT_EQ(pieced, buffer) << "simd " << simd << " key length " << key.size();
        }
    }
}

// A copy keeps the form it was taken with and resumes the same stream in it.
TEST(GcaCipher, CopiesCarryTheFormAndThePosition) {
    const Bytes stream = ReferenceStreamForKey("form", 6000);
    for (int32_t simd : {0, 1}) {
        GcaCipher cipher;
        cipher.SetUseSimd(simd);
        cipher.SetKey("form");
        KeyStreamByEncrypt(cipher, 1001);
        const GcaCipher saved(cipher);
        EXPECT_EQ(saved.UsesSimd(), cipher.UsesSimd());
        KeyStreamByEncrypt(cipher, 2000);
        cipher = saved;
        EXPECT_EQ(KeyStreamByEncrypt(cipher, 4000),
                  Bytes(stream.begin() + 1001, stream.begin() + 5001))
            << "simd " << simd;
    }
}

#ifdef DUV_KEY_STREAM_AVX2
// The eight-wide key-word loop against the plain one on random outputs, for
// every run length around its steps of eight, at every data alignment.
TEST(GcaCipher, EightWideKeyWordLoopMatchesThePlainOne) {
    if (CpuHasAvx2() != 1) GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 fill(15);
    std::vector<uint32_t> outputs(8 * 80);
    for (uint32_t& word : outputs) word = fill();
    Bytes data(4 * 80 + 4);
    for (uint8_t& b : data) b = uint8_t(fill());
    for (uint32_t words = 1; words <= 80; ++words) {
        for (size_t offset = 0; offset < 4; ++offset) {
            Bytes plain = data, wide = data;
            const uint32_t plainLast = XorKeyWords(outputs.data(), words, plain.data() + offset);
            const uint32_t wideLast = XorKeyWordsAvx2(outputs.data(), words, wide.data() + offset);
            ASSERT_EQ(wide, plain) << words << " words at offset " << offset;
            ASSERT_EQ(wideLast, plainLast) << words << " words at offset " << offset;
        }
    }
}
#endif

}  // namespace
}  // namespace duv
