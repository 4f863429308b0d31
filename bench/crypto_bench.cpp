// Throughput of the CRC-32, the generator and the cipher, each beside the
// reference it has to keep up with.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "crypto/MersenneTwister.h"

namespace {

constexpr size_t kBufferSize = size_t{1} << 20;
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
        value = crc.Update(buffer.data(), uint32_t(buffer.size()), value);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_Crc32Update);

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
    state.SetLabel(mt.UsesSimd() ? "simd refill" : "plain refill");
}
BENCHMARK(BM_MersenneTwisterNext)->Arg(0)->Arg(1);

void BM_StdMt19937(benchmark::State& state) {
    std::mt19937 engine(duv::kDefaultSeed);
    auto next = [&engine] { return uint32_t(engine()); };
    RunGenerator(state, next);
}
BENCHMARK(BM_StdMt19937);

void BM_GcaCipherDecrypt(benchmark::State& state) {
    std::vector<uint8_t> buffer = RandomBuffer();
    duv::GcaCipher cipher;
    cipher.SetKey("ZorbaPlinthMuxery");
    for (auto _ : state) {
        cipher.Decrypt(buffer.data(), int32_t(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_GcaCipherDecrypt);

// The same key stream, one byte per step, as the algorithm reads when
// written plainly over std::mt19937.
class PlainCipher {
public:
    uint8_t NextKeyByte() {
        const uint32_t shift = (counter & 3) * 8;
        if (shift == 0) {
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
