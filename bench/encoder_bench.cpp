// Throughput of the writing side on 1 MiB blocks: the suffix sorters (the
// build's and the induced one, side by side in one run), the rotation sort and
// the whole block encoder, on prose-like text, table-like records and noise,
// and the block encoder of each compression level on the text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "writer/BlockEncoder.h"
#include "writer/CompressionLevel.h"
#include "writer/ForwardBwt.h"
#include "writer/SuffixSorter.h"
#include "writer/SymbolEncoder.h"

namespace duv {
namespace {

std::vector<uint8_t> MakeInput(int kind) {
    std::mt19937 rng(42);
    std::vector<uint8_t> v;
    v.reserve(kMaxBwtLength);
    static const char* const kWords[] = {"the ", "block ",    "archive ", "of ",
                                         "and ", "member ",   "stream ",  "to ",
                                         "a ",   "rotation ", "context ", ".\n"};
    while (v.size() < kMaxBwtLength) {
        if (kind == 0) {
            std::string w = kWords[std::geometric_distribution<int>(0.2)(rng) % 12];
            v.insert(v.end(), w.begin(), w.end());
        } else if (kind == 1) {
            uint32_t record[4] = {static_cast<uint32_t>(v.size() / 16),
                                  static_cast<uint32_t>(rng() % 16), 0x00400000u,
                                  static_cast<uint32_t>(rng() % 1000)};
            for (uint32_t f : record) {
                for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(f >> (8 * i)));
            }
        } else {
            v.push_back(static_cast<uint8_t>(rng()));
        }
    }
    v.resize(kMaxBwtLength);
    return v;
}

// The build's sorter (libdivsufsort where found) against the induced sorter.
template <bool kInduced>
void BM_SuffixSort(benchmark::State& state) {
    std::vector<uint8_t> input = MakeInput(static_cast<int>(state.range(0)));
    std::vector<int32_t> sa(input.size());
    SuffixSorter sorter;
    const int32_t n = static_cast<int32_t>(input.size());
    for (auto _ : state) {
        if (kInduced) {
            sorter.SortInduced(input.data(), n, sa.data());
        } else {
            sorter.Sort(input.data(), n, sa.data());
        }
        benchmark::DoNotOptimize(sa.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK_TEMPLATE(BM_SuffixSort, false)
    ->ArgName("text/records/noise")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SuffixSort, true)
    ->ArgName("text/records/noise")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

void BM_ForwardBwt(benchmark::State& state) {
    std::vector<uint8_t> input = MakeInput(static_cast<int>(state.range(0)));
    std::vector<uint8_t> column(input.size());
    ForwardBwt bwt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bwt.Transform(input.data(), kMaxBwtLength, column.data()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMaxBwtLength);
}
BENCHMARK(BM_ForwardBwt)
    ->ArgName("text/records/noise")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

// The symbol coder alone on the last column of each input, under the default word.
void BM_SymbolEncode(benchmark::State& state) {
    std::vector<uint8_t> input = MakeInput(static_cast<int>(state.range(0)));
    std::vector<uint8_t> column(input.size()), out;
    ForwardBwt bwt;
    bwt.Transform(input.data(), kMaxBwtLength, column.data());
    SymbolEncoder symbols;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(
            symbols.Encode(column.data(), kMaxBwtLength, kDefaultParameterWord, out));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMaxBwtLength);
}
BENCHMARK(BM_SymbolEncode)
    ->ArgName("text/records/noise")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

void BM_EncodeBlock(benchmark::State& state) {
    std::vector<uint8_t> input = MakeInput(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out;
    BlockEncoderOptions options;
    options.forceCoded = true;
    BlockEncoder encoder(options);
    for (auto _ : state) {
        out.clear();
        encoder.EncodeBlock(input.data(), kMaxBwtLength, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMaxBwtLength);
    state.counters["ratio"] = double(out.size()) / kMaxBwtLength;
}
BENCHMARK(BM_EncodeBlock)
    ->ArgName("text/records/noise")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

void BM_EncodeLevel(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    std::vector<uint8_t> input = MakeInput(0);
    std::vector<uint8_t> out;
    BlockEncoder encoder(EncoderOptionsForLevel(level));
    const uint32_t blockSize = BlockSizeForLevel(level);
    for (auto _ : state) {
        out.clear();
        encoder.EncodeBlocks(input.data(), input.size(), out, blockSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMaxBwtLength);
    state.counters["ratio"] = double(out.size()) / kMaxBwtLength;
}
BENCHMARK(BM_EncodeLevel)
    ->ArgName("level")
    ->Arg(1)
    ->Arg(6)
    ->Arg(7)
    ->Arg(8)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duv

BENCHMARK_MAIN();
