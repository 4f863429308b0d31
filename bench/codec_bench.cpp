// Decoding speed of the block decoder on real data, beside libbz2.
//
// Each corpus folder (text, sjis, images, audio, binaries) is read as one byte
// sequence (its files in sorted order, up to kFolderLimit bytes), coded by the
// block encoder with its default settings, again with the fixed settings of
// "GCF1" blocks (move-to-front ranks and run lengths, which decode with fewer
// decisions per byte), and by libbz2 at level 9. The benchmarks then decode
// those bytes again and again; all report decoded bytes per second, and a
// table of the speeds and their ratios to libbz2 follows the run.
//
// DUV_WORDS=0xA,0xB,... adds benchmarks DecodeWord/0xA/<folder> that decode
// the folders coded under other parameter words, to weigh candidates for the
// encoder's default: their sizes and speeds are listed in a second table.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "codec/BlockWorkspace.h"
#include "writer/BlockEncoder.h"

namespace {

namespace fs = std::filesystem;
using namespace duv;

// Times decoding of the same corpus bytes by two decoders and prints the speeds side by side. main
// registers the benchmarks by name; when one first runs, Folder reads and codes its corpus folder
// and keeps the results in a static cache, so later runs only decode. DecodeLoop or the libbz2
// loop does the timed work and then compares its output with the original bytes. SummaryReporter
// stores speeds under the benchmark names and looks them up in Finalize, so a name prefix must be
// spelled alike where it is registered and where it is read.
std::string WordPrefix(uint32_t word) {
    char name[32];
    std::snprintf(name, sizeof name, "DecodeWord/0x%08X/", word);
    return name;
}

constexpr size_t kFolderLimit = size_t{16} << 20;
// Each entry is a directory under CorpusRoot, the tail of the benchmark names and a table row.
const char* const kFolders[] = {"text", "sjis", "images", "audio", "binaries"};

fs::path CorpusRoot() {
    const char* env = std::getenv("DUV_CORPUS");
    return env != nullptr ? fs::path(env) : fs::path(DUV_CORPUS_DIR);
}

std::vector<uint8_t> ReadFolder(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return {};
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    // Directory iteration has no specified order; without the sort the joined bytes, and so the
    // cut at the limit and the coded sizes, could differ between machines.
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> data;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        data.insert(data.end(), std::istreambuf_iterator<char>(in), {});
        // A file is appended whole before the limit is tested, so 10 MiB followed by 9 MiB leaves
        // the loop with 19 MiB, which the resize below cuts to 16.
        if (data.size() >= kFolderLimit) break;
    }
    data.resize(std::min(data.size(), kFolderLimit));
    return data;
}

// The reader's decoder buffers and the offsets of the coded blocks.
struct CodedBlocks {
    std::vector<uint8_t> bytes;
    std::vector<size_t> offsets;
};

struct CodedFolder {
    std::vector<uint8_t> original;
    CodedBlocks blocks;                          // the encoder's default settings
    CodedBlocks fixedBlocks;                     // the fixed settings
    std::map<uint32_t, CodedBlocks> candidates;  // DUV_WORDS, coded on first use
    std::vector<char> bzip2;
};

CodedBlocks Encode(const std::vector<uint8_t>& data, uint32_t parameterWord) {
    CodedBlocks b;
    BlockEncoderOptions options;
    options.parameterWord = parameterWord;
    BlockEncoder(options).EncodeBlocks(data.data(), data.size(), b.bytes);
    // Blocks lie back to back, so their starts are found by parsing each header and stepping over
    // header and payload. Blocks of 1,000 and 700 bytes in all give offsets 0 and 1000, and the
    // walk ends at 1700. Doing it here keeps it out of the timed loop.
    for (size_t offset = 0; offset < b.bytes.size();) {
        b.offsets.push_back(offset);
        uint32_t payload = 0;
        BlockHeader h = BlockDecoder::ParseHeader(b.bytes.data() + offset, &payload);
        offset += BlockDecoder::HeaderSize(h.magic) + size_t{payload};
    }
    return b;
}

CodedFolder& Folder(const std::string& name) {
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count; the cache lets those calls reuse the coded data.
    static std::map<std::string, CodedFolder> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    // Map elements stay in place when others are added, so references returned for earlier folders
    // remain valid.
    CodedFolder& f = cache[name];
    f.original = ReadFolder(CorpusRoot() / name);
    f.blocks = Encode(f.original, kDefaultParameterWord);
    f.fixedBlocks = Encode(f.original, kFixedParameterWord);
    // libbz2 asks for room for the input plus one percent and 600 bytes: a full folder gives
    // 16,777,216 + 167,772 + 600 = 16,945,588.
    unsigned int size =
        static_cast<unsigned int>(f.original.size() + f.original.size() / 100 + 600);
    f.bzip2.resize(size);
    if (BZ2_bzBuffToBuffCompress(f.bzip2.data(), &size, reinterpret_cast<char*>(f.original.data()),
                                 static_cast<unsigned int>(f.original.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    // The call replaced size by the compressed length. The vector is cut to it because its size
    // later serves as the decompressor's input length and in the ratio.
    f.bzip2.resize(size);
    return f;
}

struct Workspace {
    BlockWorkspace blocks;
    std::vector<uint8_t> output = std::vector<uint8_t>(kOutputBufferSize);
};

// Marks the run as failed but returns to the caller, which carries on; a range-for over a state
// marked this way makes no iterations.
void SkipWithoutData(benchmark::State& state, const CodedFolder& f) {
    if (f.original.empty()) state.SkipWithError("corpus folder missing or empty");
}

// Called for registration and again for the second table, so both work from the same list. An
// unset variable leaves p null and the list empty.
std::vector<uint32_t> CandidateWords() {
    std::vector<uint32_t> words;
    const char* env = std::getenv("DUV_WORDS");
    for (const char* p = env; p != nullptr && *p != 0;) {
        char* end = nullptr;
        words.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 16)));
        if (end == p) break;
        // strtoul accepts the 0x prefix and stops at the comma: for 0x10,0x20 the first round
        // stores 16 and moves p past the comma, the second stores 32 and reaches the terminating
        // zero.
        p = *end == ',' ? end + 1 : end;
    }
    return words;
}

void DecodeLoop(benchmark::State& state, const CodedFolder& f, const CodedBlocks& blocks) {
    Workspace w;
    BlockDecoder decoder = w.blocks.Decoder();
    std::vector<uint8_t> decoded(f.original.size());
    // Only this loop is timed: setting up the workspace is left out, while the copy into decoded
    // counts.
    for (auto _ : state) {
        size_t done = 0;
        for (size_t offset : blocks.offsets) {
            uint32_t n = decoder.DecodeBlock(w.output.data(), blocks.bytes.data() + offset);
            std::copy_n(w.output.data(), n, decoded.data() + done);
            done += n;
        }
        benchmark::DoNotOptimize(decoded.data());
    }
    // decoded holds the output of the last iteration. A mismatch turns the run into an error,
    // which ReportRuns keeps out of the tables.
    if (decoded != f.original) state.SkipWithError("decoded bytes differ from the input");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.original.size()));
    state.counters["ratio"] =
        double(blocks.bytes.size()) / double(std::max<size_t>(1, f.original.size()));
    // ReportRuns finds this counter by its name and uses it for the size column of the word table.
    state.counters["bytes"] = double(blocks.bytes.size());
}

void BM_DecodeBlocks(benchmark::State& state, const std::string& name, bool fixed) {
    CodedFolder& f = Folder(name);
    SkipWithoutData(state, f);
    DecodeLoop(state, f, fixed ? f.fixedBlocks : f.blocks);
}

void BM_DecodeWord(benchmark::State& state, const std::string& name, uint32_t word) {
    CodedFolder& f = Folder(name);
    SkipWithoutData(state, f);
    auto it = f.candidates.find(word);
    if (it == f.candidates.end()) it = f.candidates.emplace(word, Encode(f.original, word)).first;
    DecodeLoop(state, f, it->second);
}

void BM_Bzip2Decompress(benchmark::State& state, const std::string& name) {
    CodedFolder& f = Folder(name);
    SkipWithoutData(state, f);
    std::vector<char> decoded(f.original.size());
    for (auto _ : state) {
        // The call reads size as the room available and overwrites it with the decoded length, so
        // it is set anew for each iteration.
        unsigned int size = static_cast<unsigned int>(decoded.size());
        BZ2_bzBuffToBuffDecompress(decoded.data(), &size, f.bzip2.data(),
                                   static_cast<unsigned int>(f.bzip2.size()), 0, 0);
        benchmark::DoNotOptimize(decoded.data());
    }
    if (decoded.size() != f.original.size() ||
        std::memcmp(decoded.data(), f.original.data(), decoded.size()) != 0) {
        state.SkipWithError("bzip2 round trip differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.original.size()));
    state.counters["ratio"] =
        double(f.bzip2.size()) / double(std::max<size_t>(1, f.original.size()));
}

// Prints each folder's speeds side by side once the runs are done.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            // Other aggregates, such as the mean and the standard deviation, share the run name
            // and would overwrite the speed if let through.
            if (r.run_type != Run::RT_Iteration && !median) continue;
            auto bytes = r.counters.find("bytes_per_second");
            // The run name has no aggregate suffix, so a median reported after the single runs
            // replaces their entry: speeds of 90, 100 and 120 first leave 120, then 100.
            if (bytes != r.counters.end()) speeds[r.run_name.str()] = bytes->second.value;
            auto size = r.counters.find("bytes");
            if (size != r.counters.end()) sizes[r.run_name.str()] = size->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %10s %10s %10s %8s %8s\n", "MB/s", "default", "fixed", "bzip2",
                    "default", "fixed");
        for (const char* folder : kFolders) {
            double ours = Speed("DecodeBlocks/", folder);
            double fixed = Speed("DecodeFixedBlocks/", folder);
            double theirs = Speed("Bzip2Decompress/", folder);
            // A speed of 0 means that no run was recorded, for example because a filter left it
            // out, and then there is no ratio to print. Speeds of 50e6 and 20e6 bytes per second
            // show as 50.0, 20.0 and 2.50x.
            if (ours == 0 || theirs == 0) continue;
            std::printf("%-10s %10.1f %10.1f %10.1f %7.2fx %7.2fx\n", folder, ours / 1e6,
                        fixed / 1e6, theirs / 1e6, ours / theirs, fixed / theirs);
        }
        std::vector<uint32_t> words = CandidateWords();
        if (words.empty()) return;
        std::printf("\n%-10s %-10s %10s %10s %8s\n", "word", "folder", "bytes", "MB/s", "/bzip2");
        for (uint32_t w : words) {
            for (const char* folder : kFolders) {
                std::string key = WordPrefix(w) + folder;
                double speed = Speed(WordPrefix(w), folder);
                double theirs = Speed("Bzip2Decompress/", folder);
                if (speed == 0 || theirs == 0) continue;
                std::printf("0x%08X %-10s %10.0f %10.1f %7.2fx\n", w, folder, sizes[key],
                            speed / 1e6, speed / theirs);
            }
        }
    }

  private:
    double Speed(const std::string& prefix, const std::string& folder) const {
        auto it = speeds.find(prefix + folder);
        return it == speeds.end() ? 0 : it->second;
    }
    std::map<std::string, double> speeds;
    std::map<std::string, double> sizes;
};

}  // namespace

int main(int argc, char** argv) {
    for (const char* folder : kFolders) {
        benchmark::RegisterBenchmark((std::string("DecodeBlocks/") + folder).c_str(),
                                     BM_DecodeBlocks, std::string(folder), false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DecodeFixedBlocks/") + folder).c_str(),
                                     BM_DecodeBlocks, std::string(folder), true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Bzip2Decompress/") + folder).c_str(),
                                     BM_Bzip2Decompress, std::string(folder))
            ->Unit(benchmark::kMillisecond);
        // Nothing is read or coded at registration; Folder is first called when a benchmark runs,
        // so folders that are filtered out cost no time.
        for (uint32_t word : CandidateWords()) {
            benchmark::RegisterBenchmark((WordPrefix(word) + folder).c_str(), BM_DecodeWord,
                                         std::string(folder), word)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
