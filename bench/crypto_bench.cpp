// Throughput of the CRC-32, the generator and the cipher, each beside the
// reference it has to keep up with: the CRC-32 along each of its paths beside
// zlib's, the cipher in its vector and plain forms beside the form it had
// before its key words were made eight at a time (kept below as it was).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "crypto/MersenneRefill.h"
#include "crypto/MersenneTwister.h"
#include "platform/CpuFeatures.h"

namespace {

// Times checksums, random number generation and a stream cipher, with the byte-based benchmarks
// working on 1 MiB of pseudo-random data from a fixed seed. Each checksum result seeds the next
// iteration, and generators and ciphers run on from where the last iteration left them, so set-up
// stays outside the timed loops. Two local classes derive their key words by the same formula, one
// from batches of generator output and one straight from the standard engine. The batched one must
// first reproduce the library cipher's output from a common state before it is timed.
constexpr size_t kBufferSize = size_t{1} << 20;
// Several times the 624-word state, so each iteration includes six or seven refills and their cost
// is averaged in: 4096 = 6 * 624 + 352.
constexpr int kOutputsPerIteration = 4096;

std::vector<uint8_t> RandomBuffer() {
    std::mt19937 engine(1);
    std::vector<uint8_t> buffer(kBufferSize);
    for (uint8_t& b : buffer) b = static_cast<uint8_t>(engine());
    return buffer;
}

void BM_Crc32Update(benchmark::State& state) {
    const std::vector<uint8_t> buffer = RandomBuffer();
    duv::Crc32 crc;
    uint32_t value = 0;
    for (auto _ : state) {
        // Feeding the result back in makes each call depend on the one before, so none can be
        // dropped or run ahead of its predecessor.
        value = crc.Update(buffer.data(), uint32_t(buffer.size()), value);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_Crc32Update);

// Each path on its own (a path the processor lacks runs the next narrower).
void BM_Crc32Path(benchmark::State& state) {
    const auto path = duv::Crc32::Path(state.range(0));
    // Indexed by the same number that is cast to Path, so the order must follow that enumeration
    // and the registered arguments must stay within 0 to 2.
    const char* names[] = {"sliced", "folded", "wide folded"};
    // Relies on the paths being numbered from narrow to wide. Skipping here keeps a narrower
    // path's speed from appearing under a wider one's label.
    if (path > duv::Crc32::FastestPath()) {
        state.SkipWithError("the processor cannot run this path");
        return;
    }
    const std::vector<uint8_t> buffer = RandomBuffer();
    duv::Crc32 crc;
    uint32_t value = 0;
    for (auto _ : state) {
        value = crc.UpdateAlong(path, buffer.data(), uint32_t(buffer.size()), value);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Crc32Path)->Arg(0)->Arg(1)->Arg(2);

void BM_ZlibCrc32(benchmark::State& state) {
    const std::vector<uint8_t> buffer = RandomBuffer();
    uLong value = 0;
    for (auto _ : state) {
        value = crc32_z(value, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_ZlibCrc32);

// Taking the generator as a template parameter lets the compiler inline next(), so no indirect
// call is added to the cost of each output. The sum keeps the outputs in use, and its wrap-around
// is harmless.
template <typename Generator>
void RunGenerator(benchmark::State& state, Generator& next) {
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kOutputsPerIteration; ++i) sum += next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kOutputsPerIteration);
}

void BM_MersenneTwisterNext(benchmark::State& state) {
    duv::MersenneTwister mt;
    mt.SetUseSimd(int32_t(state.range(0)));
    auto next = [&mt] { return mt.Next(); };
    RunGenerator(state, next);
    // The label comes from the generator's own answer rather than from the argument, so it names
    // the refill in use even where the request was not met.
    state.SetLabel(mt.UsesSimd() ? "simd refill" : "plain refill");
}
BENCHMARK(BM_MersenneTwisterNext)->Arg(0)->Arg(1);

void BM_StdMt19937(benchmark::State& state) {
    std::mt19937 engine(duv::kDefaultSeed);
    auto next = [&engine] { return uint32_t(engine()); };
    RunGenerator(state, next);
}
BENCHMARK(BM_StdMt19937);

// Arg 1: the vector forms where the processor has them; 0: the plain forms.
void BM_GcaCipherDecrypt(benchmark::State& state) {
    std::vector<uint8_t> buffer = RandomBuffer();
    duv::GcaCipher cipher;
    cipher.SetUseSimd(int32_t(state.range(0)));
    // The key is set once, ahead of the loop, so the time for key set-up is not part of the
    // result.
    cipher.SetKey("ZorbaPlinthMuxery");
    for (auto _ : state) {
        cipher.Decrypt(buffer.data(), int32_t(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
    state.SetLabel(!cipher.UsesSimd()  ? "plain"
                   : duv::CpuHasAvx2() ? "avx2 refill and key words"
                                       : "sse2 refill");
}
BENCHMARK(BM_GcaCipherDecrypt)->Arg(1)->Arg(0);

// The cipher's key stream as it was before: the four-word SSE2 refill, eight
// outputs copied out per key word and the key words made one at a time.
class PreviousCipher {
  public:
    explicit PreviousCipher(const uint32_t* words) {
        std::copy(words, words + 624, state);
        Refill();
    }
    // Works in three steps: bytes up to the end of the current key word, whole words, then
    // leftover bytes. With counter at 3 and n = 10, one byte finishes the old word, two words
    // cover eight more, and the last byte opens a new word, leaving counter at 13 and three key
    // bytes for the next call.
    void Decrypt(uint8_t* p, uint32_t n) {
        for (; n != 0 && (counter & 3) != 0; --n) *p++ ^= NextKeyByte();
        for (; n >= 4; n -= 4, p += 4) {
            keyWord = NextKeyWord();
            counter += 4;
            uint32_t word;
            std::memcpy(&word, p, sizeof word);
            // Matches the byte-wise path only on a little-endian machine, where the low key byte,
            // which NextKeyByte gives out first, meets the first byte in memory.
            word ^= keyWord;
            std::memcpy(p, &word, sizeof word);
        }
        for (; n != 0; --n) *p++ ^= NextKeyByte();
    }

  private:
    void Refill() {
        duv::RefillSse2(state, output);
        index = 0;
    }
    uint32_t Next() {
        if (index >= 624) Refill();
        return output[index++];
    }
    // Copies straight from output while eight values remain. From index 616 it takes the last
    // eight and leaves index at 624; the next call falls through to Next(), which refills and
    // starts again at 0.
    void NextEight(uint32_t* out) {
        if (index <= 624 - 8) {
            for (int32_t i = 0; i < 8; ++i) out[i] = output[index + i];
            index += 8;
            return;
        }
        for (int32_t i = 0; i < 8; ++i) out[i] = Next();
    }
    // XORs the four bytes of x together and keeps five bits, a rotation count from 0 to 31. For
    // 0x12345678 the bytes combine to 0x08, so the count is 8.
    static int Fold(uint32_t x) { return int((x ^ (x >> 8) ^ (x >> 16) ^ (x >> 24)) & 31); }
    uint32_t NextKeyWord() {
        uint32_t g[8];
        NextEight(g);
        return std::rotl(g[0] ^ g[2], Fold(g[1] ^ g[3])) ^
               std::rotl(g[4] ^ g[6], Fold(g[5] ^ g[7]));
    }
    // Gives out a key word from its low byte up, making a new one when counter is a multiple of 4:
    // 0xAABBCCDD yields DD, CC, BB, AA.
    uint8_t NextKeyByte() {
        const uint32_t shift = (counter & 3) * 8;
        if (shift == 0) keyWord = NextKeyWord();
        ++counter;
        return uint8_t(keyWord >> shift);
    }

    uint32_t state[625];
    uint32_t output[624];
    int32_t index = 0;
    uint32_t counter = 0;
    uint32_t keyWord = 0;
};

void BM_PreviousCipherDecrypt(benchmark::State& state) {
    // Refill calls the SSE2 routine directly with no plain fallback, so this test has to come
    // before a PreviousCipher is constructed.
    if (!duv::CpuHasSse2()) {
        state.SkipWithError("the processor has no SSE2");
        return;
    }
    // The generator state both forms start from, and a check that they agree.
    std::vector<uint32_t> words(624);
    std::mt19937 fill(2);
    for (uint32_t& word : words) word = uint32_t(fill());
    // Both buffers start out equal, so after decryption a difference can come only from the key
    // streams.
    std::vector<uint8_t> previous = RandomBuffer(), current = previous;
    PreviousCipher cipher(words.data());
    duv::GcaCipher reference;
    reference.SeedArray(words.data(), 624);
    cipher.Decrypt(previous.data(), uint32_t(previous.size()));
    reference.Decrypt(current.data(), int32_t(current.size()));
    if (previous != current) {
        state.SkipWithError("the previous form gives a different key stream");
        return;
    }
    for (auto _ : state) {
        cipher.Decrypt(previous.data(), uint32_t(previous.size()));
        benchmark::DoNotOptimize(previous.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(previous.size()));
}
BENCHMARK(BM_PreviousCipherDecrypt);

// The same key stream, one byte per step, as the algorithm reads when
// written plainly over std::mt19937.
class PlainCipher {
  public:
    uint8_t NextKeyByte() {
        const uint32_t shift = (counter & 3) * 8;
        if (shift == 0) {
            // The eight outputs must be drawn in this order, since each has its own place in the
            // formula; one key word uses up eight of them for four bytes.
            uint32_t g[8];
            for (uint32_t& word : g) word = uint32_t(engine());
            keyWord = std::rotl(g[0] ^ g[2], Fold(g[1] ^ g[3])) ^
                      std::rotl(g[4] ^ g[6], Fold(g[5] ^ g[7]));
        }
        ++counter;
        return uint8_t(keyWord >> shift);
    }

  private:
    static int Fold(uint32_t x) { return int((x ^ (x >> 8) ^ (x >> 16) ^ (x >> 24)) & 31); }

    std::mt19937 engine{duv::kDefaultSeed};
    uint32_t counter = 0;
    uint32_t keyWord = 0;
};

void BM_PlainByteCipher(benchmark::State& state) {
    std::vector<uint8_t> buffer = RandomBuffer();
    PlainCipher cipher;
    for (auto _ : state) {
        for (uint8_t& b : buffer) b ^= cipher.NextKeyByte();
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_PlainByteCipher);

}  // namespace

BENCHMARK_MAIN();
