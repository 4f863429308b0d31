// Throughput of the writing side on 1 MiB blocks: the suffix sorters (the
// build's and the induced one, side by side in one run), the rotation sort and
// the whole block encoder, on prose-like text, table-like records and noise,
// and the block encoder of each compression level on the text. The Corpus
// benchmarks run the stages on real data: the first kCorpusBlocks MiB of each
// corpus folder's files in sorted order, cut in 1 MiB blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "writer/BlockEncoder.h"
#include "writer/CompressionLevel.h"
#include "writer/ForwardBwt.h"
#include "writer/LzpEncoder.h"
#include "writer/SuffixSorter.h"
#include "writer/SymbolEncoder.h"

namespace duv {
namespace {

// The generator starts from the same seed on each call, so a given kind yields the same bytes in
// every benchmark and every run, and the figures can be compared. The result is exactly
// kMaxBwtLength bytes long, which lets callers pass that constant as the length.
std::vector<uint8_t> MakeInput(int kind) {
    std::mt19937 rng(42);
    std::vector<uint8_t> v;
    v.reserve(kMaxBwtLength);
    static const char* const kWords[] = {"the ", "block ",    "archive ", "of ",
                                         "and ", "member ",   "stream ",  "to ",
                                         "a ",   "rotation ", "context ", ".\n"};
    while (v.size() < kMaxBwtLength) {
        if (kind == 0) {
            // The geometric draw favours the front of the table: index 0 comes up with probability
            // 0.2, index 1 with 0.16, and so on. The remainder folds the long tail back, so a draw
            // of 12 gives "the " again.
            std::string w = kWords[std::geometric_distribution<int>(0.2)(rng) % 12];
            v.insert(v.end(), w.begin(), w.end());
        } else if (kind == 1) {
            // Each record adds 16 bytes, so size / 16 is a running record number: at 32 bytes it
            // is 2. A small random field, a constant and a field below 1000 follow.
            uint32_t record[4] = {static_cast<uint32_t>(v.size() / 16),
                                  static_cast<uint32_t>(rng() % 16), 0x00400000u,
                                  static_cast<uint32_t>(rng() % 1000)};
            for (uint32_t f : record) {
                // Fields are written low byte first whatever the host's byte order; 0x00400000
                // becomes 00 00 40 00.
                for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(f >> (8 * i)));
            }
        } else {
            v.push_back(static_cast<uint8_t>(rng()));
        }
    }
    // Words are appended whole, so the last one can run past the block; this cuts the excess off.
    v.resize(kMaxBwtLength);
    return v;
}

// The build's sorter (libdivsufsort where found) against the induced sorter.
template <bool kInduced>
void BM_SuffixSort(benchmark::State& state) {
    std::vector<uint8_t> input = MakeInput(static_cast<int>(state.range(0)));
    // One suffix index per input byte, allocated before the timed loop so that only sorting is
    // measured.
    std::vector<int32_t> sa(input.size());
    SuffixSorter sorter;
    const int32_t n = static_cast<int32_t>(input.size());
    for (auto _ : state) {
        // The condition is a template constant, so the choice of sorter does not vary within an
        // instance. Both calls must still compile in both instances.
        if (kInduced) {
            sorter.SortInduced(input.data(), n, sa.data());
        } else {
            sorter.Sort(input.data(), n, sa.data());
        }
        benchmark::DoNotOptimize(sa.data());
    }
    // The product needs 64 bits: 2048 iterations of 1 MiB already reach 2^31.
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
// The arguments 0, 1 and 2 are MakeInput's kinds, in the order the argument name lists them.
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
    // The column is computed once, ahead of the loop, so the cost of the rotation sort stays out
    // of the symbol coder's time.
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
    // This applies to the synthetic inputs only; BM_CorpusEncodeBlock uses a default-constructed
    // encoder.
    options.forceCoded = true;
    BlockEncoder encoder(options);
    for (auto _ : state) {
        out.clear();
        encoder.EncodeBlock(input.data(), kMaxBwtLength, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMaxBwtLength);
    // The buffer is cleared at the start of an iteration, not at its end, so it still holds the
    // last block's output here. 262144 output bytes would give 0.25; lower means smaller output.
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
    // The level sets the block size as well as the encoder options, but the input stays the same
    // MiB of text, so rates and ratios compare across levels.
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

namespace fs = std::filesystem;

constexpr size_t kCorpusBlocks = 4;
// The position in this table is the benchmark argument. A change here must be matched in the range
// and the argument name of DUV_CORPUS_BENCHMARK.
const char* const kCorpusFolders[] = {"text", "sjis", "images", "audio", "binaries"};

// The blocks of one folder, as the block encoder meets them: its input, the
// LZP literals, and their last column.
struct CorpusBlock {
    // literals and column have equal length, which can be less than that of input.
    std::vector<uint8_t> input, literals, column;
};

std::vector<CorpusBlock> ReadCorpusFolder(const std::string& name) {
    const char* env = std::getenv("DUV_CORPUS");
    // The environment variable overrides the compiled-in folder. If it is set but empty it still
    // wins, and the path becomes relative to the working directory.
    const fs::path folder = fs::path(env != nullptr ? env : DUV_CORPUS_DIR) / name;
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (e.is_regular_file()) files.push_back(e.path());
        }
    }
    // Directory iteration has no specified order; without sorting, the files that fit under the
    // limit could differ between machines.
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> data;
    const size_t limit = kCorpusBlocks * kMaxBwtLength;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        // Files are read whole and the limit is tested afterwards, so data can overshoot: two
        // files of 3 MiB make 6 MiB, trimmed to 4 below.
        data.insert(data.end(), std::istreambuf_iterator<char>(in), {});
        if (data.size() >= limit) break;
    }
    data.resize(std::min(data.size(), limit));
    std::vector<CorpusBlock> blocks;
    LzpEncoder lzp;
    ForwardBwt bwt;
    // The last block may be short: 2.5 MiB gives blocks of 1, 1 and 0.5 MiB. No data gives no
    // blocks, which RunCorpus reports.
    for (size_t done = 0; done < data.size(); done += kMaxBwtLength) {
        CorpusBlock b;
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(kMaxBwtLength, data.size() - done));
        b.input.assign(data.begin() + done, data.begin() + done + n);
        b.literals.resize(n);
        std::vector<uint8_t> stream;
        // The buffer is first given room for n literals, then shrunk to the count Encode returns.
        // The LZP stream is dropped, since the later stages work on the literals alone.
        b.literals.resize(lzp.Encode(b.input.data(), n, b.literals.data(), stream));
        b.column.resize(b.literals.size());
        bwt.Transform(b.literals.data(), static_cast<uint32_t>(b.literals.size()), b.column.data());
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// Each folder is read and transformed once per process, then shared by all the corpus benchmarks,
// even if the result is empty. References stay valid because inserting into a std::map does not
// move its elements. The index is not checked, and the cache has no lock.
const std::vector<CorpusBlock>& CorpusFolder(int64_t index) {
    static std::map<int64_t, std::vector<CorpusBlock>> cache;
    auto it = cache.find(index);
    if (it == cache.end()) it = cache.emplace(index, ReadCorpusFolder(kCorpusFolders[index])).first;
    return it->second;
}

// Runs stage(block) over every block of the folder per iteration; rates are
// in the folder's input bytes.
template <typename Stage>
void RunCorpus(benchmark::State& state, Stage stage) {
    // The first call for a folder does all its file reading and preparation here, before timing
    // starts.
    const std::vector<CorpusBlock>& blocks = CorpusFolder(state.range(0));
    if (blocks.empty()) {
        state.SkipWithError("corpus folder missing or empty");
        return;
    }
    int64_t bytes = 0;
    // Stages that see only the literals or the column are still rated by the original input size,
    // so the rates of different stages over one folder share the same base.
    for (const CorpusBlock& b : blocks) bytes += int64_t(b.input.size());
    for (auto _ : state) {
        for (const CorpusBlock& b : blocks) stage(b);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_CorpusLzp(benchmark::State& state) {
    LzpEncoder lzp;
    // Sized for the largest block, so one buffer serves every block of the folder.
    std::vector<uint8_t> literals(kMaxBwtLength), stream;
    RunCorpus(state, [&](const CorpusBlock& b) {
        stream.clear();
        benchmark::DoNotOptimize(
            lzp.Encode(b.input.data(), uint32_t(b.input.size()), literals.data(), stream));
    });
}

void BM_CorpusLeastRotation(benchmark::State& state) {
    RunCorpus(state, [&](const CorpusBlock& b) {
        benchmark::DoNotOptimize(
            ForwardBwt::LeastRotation(b.literals.data(), uint32_t(b.literals.size())));
    });
}

// The build's sorter against the induced one, on the LZP literals.
template <bool kInduced>
void BM_CorpusSuffixSort(benchmark::State& state) {
    SuffixSorter sorter;
    std::vector<int32_t> sa(kMaxBwtLength);
    RunCorpus(state, [&](const CorpusBlock& b) {
        // The last block can be shorter than the array, so the length comes from the block and not
        // from sa.
        const int32_t n = static_cast<int32_t>(b.literals.size());
        if (kInduced) {
            sorter.SortInduced(b.literals.data(), n, sa.data());
        } else {
            sorter.Sort(b.literals.data(), n, sa.data());
        }
        benchmark::DoNotOptimize(sa.data());
    });
}

void BM_CorpusForwardBwt(benchmark::State& state) {
    ForwardBwt bwt;
    std::vector<uint8_t> column(kMaxBwtLength);
    RunCorpus(state, [&](const CorpusBlock& b) {
        benchmark::DoNotOptimize(
            bwt.Transform(b.literals.data(), uint32_t(b.literals.size()), column.data()));
    });
}

void BM_CorpusSymbolEncode(benchmark::State& state) {
    SymbolEncoder symbols;
    std::vector<uint8_t> out;
    RunCorpus(state, [&](const CorpusBlock& b) {
        out.clear();
        benchmark::DoNotOptimize(
            symbols.Encode(b.column.data(), uint32_t(b.column.size()), kDefaultParameterWord, out));
    });
}

void BM_CorpusEncodeBlock(benchmark::State& state) {
    BlockEncoder encoder;
    std::vector<uint8_t> out;
    RunCorpus(state, [&](const CorpusBlock& b) {
        out.clear();
        // The encoder gets the raw input, not the prepared literals, so this time covers the whole
        // path from input to coded block.
        encoder.EncodeBlock(b.input.data(), uint32_t(b.input.size()), out);
        benchmark::DoNotOptimize(out.data());
    });
}

// The final semicolon is left to the place of use. The name must contain no top-level comma, or
// the preprocessor would split it; a single template argument such as <false> passes through
// whole.
#define DUV_CORPUS_BENCHMARK(name)                   \
    BENCHMARK(name)                                  \
        ->ArgName("text/sjis/images/audio/binaries") \
        ->DenseRange(0, 4)                           \
        ->Unit(benchmark::kMillisecond)
DUV_CORPUS_BENCHMARK(BM_CorpusLzp);
DUV_CORPUS_BENCHMARK(BM_CorpusLeastRotation);
DUV_CORPUS_BENCHMARK(BM_CorpusSuffixSort<false>);
DUV_CORPUS_BENCHMARK(BM_CorpusSuffixSort<true>);
DUV_CORPUS_BENCHMARK(BM_CorpusForwardBwt);
DUV_CORPUS_BENCHMARK(BM_CorpusSymbolEncode);
DUV_CORPUS_BENCHMARK(BM_CorpusEncodeBlock);

}  // namespace
}  // namespace duv

// This defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
