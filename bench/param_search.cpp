// Measures the compressed size of whole files under block parameter words,
// to choose the encoder's default. Each file (a tar of one corpus folder, say)
// is cut into blocks of kMaxBwtLength bytes as a solid archive would be.
//
// The transform of a block depends only on the LZP and position-XOR settings,
// so it is computed once per setting and only the symbol coding is repeated
// for each word. A coordinate descent then walks the fields of the word
// (shifts, mix weights, move-to-front, run lengths), keeping each change that
// lowers the total. Finally the best word is run through the block encoder
// itself, with and without the position XOR, for exact sizes per file.
//
//   param_search [--threads N] [--start 0xWORD] [--passes N] [--keep-flags]
//                [--min-match N] FILE...
//   param_search [--threads N] --word 0xWORD FILE...      (sizes of one word)
//   param_search [--threads N] [--min-match N] --words 0xA,0xB,... FILE...
//                (sizes of a list of words, symbol coding only)
//   param_search [--threads N] --level N FILE...
//                (what the block search of a compression level chooses: each
//                FILE coded as a member of its own, and how often each word
//                and transform wins, with the bytes of the blocks it won)
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "codec/BlockFormat.h"
#include "writer/BlockEncoder.h"
#include "writer/CompressionLevel.h"
#include "writer/ForwardBwt.h"
#include "writer/LzpEncoder.h"
#include "writer/SymbolEncoder.h"

namespace duv {
namespace {

struct Block {
    uint32_t size;      // input bytes
    uint32_t lzpBytes;  // LZP stream
    std::vector<uint8_t> column;
};

struct Input {
    std::string name;
    std::vector<uint8_t> data;
    std::vector<Block> blocks;
};

unsigned threadCount = 6;

// Runs job(i) for i in [0, count) on the worker threads.
template <typename Job>
void Parallel(size_t count, Job job) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threadCount; ++t) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < count;) job(i);
        });
    }
    for (auto& w : workers) w.join();
}

struct Piece {
    Input* input;
    size_t index;
};

std::vector<Piece> Pieces(std::vector<Input>& inputs) {
    std::vector<Piece> pieces;
    for (Input& in : inputs) {
        in.blocks.resize((in.data.size() + kMaxBwtLength - 1) / kMaxBwtLength);
        for (size_t i = 0; i < in.blocks.size(); ++i) pieces.push_back({&in, i});
    }
    return pieces;
}

void Transform(std::vector<Input>& inputs, uint32_t minMatch, bool positionXor) {
    std::vector<Piece> pieces = Pieces(inputs);
    Parallel(pieces.size(), [&](size_t k) {
        const Piece& p = pieces[k];
        const size_t offset = p.index * kMaxBwtLength;
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(kMaxBwtLength, p.input->data.size() - offset));
        LzpEncoder lzp(minMatch);
        ForwardBwt bwt;
        std::vector<uint8_t> literals(n), stream;
        const uint32_t count =
            lzp.Encode(p.input->data.data() + offset, n, literals.data(), stream);
        if (positionXor) {
            for (uint32_t i = 0; i < count; i += kPositionXorStride) literals[i] ^= uint8_t(i);
        }
        Block& b = p.input->blocks[p.index];
        b.size = n;
        b.lzpBytes = static_cast<uint32_t>(stream.size());
        b.column.resize(count);
        bwt.Transform(literals.data(), count, b.column.data());
    });
}

// Total size of every input's blocks under `word`, a stored block where that
// is smaller.
std::vector<uint64_t> Measure(std::vector<Input>& inputs, uint32_t word) {
    std::vector<Piece> pieces = Pieces(inputs);
    std::vector<uint64_t> sizes(pieces.size());
    Parallel(pieces.size(), [&](size_t k) {
        thread_local SymbolEncoder symbols;
        thread_local std::vector<uint8_t> out;
        const Block& b = pieces[k].input->blocks[pieces[k].index];
        out.clear();
        bool ok =
            symbols.Encode(b.column.data(), static_cast<uint32_t>(b.column.size()), word, out);
        uint64_t coded = ok ? kParamHeaderSize + out.size() + b.lzpBytes : UINT64_MAX;
        sizes[k] = std::min<uint64_t>(coded, kStoredHeaderSize + b.size);
    });
    std::vector<uint64_t> totals(inputs.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        totals[pieces[k].input - inputs.data()] += sizes[k];
    }
    return totals;
}

uint64_t Sum(const std::vector<uint64_t>& v) {
    uint64_t s = 0;
    for (uint64_t x : v) s += x;
    return s;
}

struct Field {
    const char* name;
    int shift;      // bit position
    uint32_t mask;  // field mask after shifting down
    uint32_t first, last;
};

const Field kFields[] = {
    {"symbolShift", 12, 15, 1, 9}, {"symbolMix", 20, 15, 0, 4}, {"symbolContextShift", 4, 15, 1, 9},
    {"lengthShift", 8, 15, 1, 9},  {"lengthMix", 16, 15, 0, 4}, {"lengthContextShift", 0, 15, 1, 9},
    {"moveToFront", 28, 1, 0, 1},  {"runLengths", 24, 1, 0, 1},
};

int passes = 4;
uint32_t minMatch = kLzpMinMatch;
bool keepFlags = false;  // leave move-to-front and run lengths as in the start word

uint32_t Descend(std::vector<Input>& inputs, uint32_t word) {
    uint64_t best = Sum(Measure(inputs, word));
    std::printf("start 0x%08X: %llu\n", word, static_cast<unsigned long long>(best));
    for (int pass = 0; pass < passes; ++pass) {
        bool improved = false;
        for (const Field& f : kFields) {
            if (keepFlags && f.mask == 1) continue;
            for (uint32_t v = f.first; v <= f.last; ++v) {
                uint32_t candidate = (word & ~(f.mask << f.shift)) | (v << f.shift);
                if (candidate == word) continue;
                uint64_t total = Sum(Measure(inputs, candidate));
                if (total < best) {
                    best = total;
                    word = candidate;
                    improved = true;
                    std::printf("  %-19s %2u -> 0x%08X: %llu\n", f.name, v, word,
                                static_cast<unsigned long long>(best));
                    std::fflush(stdout);
                }
            }
        }
        if (!improved) break;
    }
    return word;
}

void Report(std::vector<Input>& inputs, uint32_t word, const char* label) {
    std::vector<uint64_t> sizes = Measure(inputs, word);
    std::printf("%s 0x%08X\n", label, word);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::printf("  %-40s %10zu -> %10llu\n", inputs[i].name.c_str(), inputs[i].data.size(),
                    static_cast<unsigned long long>(sizes[i]));
    }
    std::printf("  %-40s %10s    %10llu\n", "total", "",
                static_cast<unsigned long long>(Sum(sizes)));
}

// Exact sizes through the block encoder, per input.
void Exact(const std::vector<Input>& inputs, uint32_t word) {
    std::printf("block encoder, word 0x%08X\n", word);
    std::vector<uint64_t> sizes(inputs.size());
    Parallel(inputs.size(), [&](size_t i) {
        std::vector<uint8_t> out;
        BlockEncoderOptions options;
        options.parameterWord = word;
        BlockEncoder(options).EncodeBlocks(inputs[i].data.data(), inputs[i].data.size(), out);
        sizes[i] = out.size();
    });
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::printf("  %-40s %10zu -> %10llu\n", inputs[i].name.c_str(), inputs[i].data.size(),
                    static_cast<unsigned long long>(sizes[i]));
    }
    std::printf("  %-40s %10s    %10llu\n", "total", "",
                static_cast<unsigned long long>(Sum(sizes)));
}

// Codes every input as a member at the level and counts what the search of
// each block settled on.
void Choices(const std::vector<Input>& inputs, int level) {
    using Key = std::tuple<bool, uint32_t, uint32_t>;  // coded, word, minimum match
    struct Tally {
        uint64_t blocks = 0, inBytes = 0, outBytes = 0;
    };
    std::map<Key, Tally> tallies;
    std::mutex mutex;
    const BlockEncoderOptions options = EncoderOptionsForLevel(level);
    const uint32_t blockSize = BlockSizeForLevel(level);
    Parallel(inputs.size(), [&](size_t i) {
        BlockEncoder encoder(options);
        std::vector<uint8_t> out;
        const std::vector<uint8_t>& data = inputs[i].data;
        for (size_t done = 0; done < data.size();) {
            const uint32_t n = uint32_t(std::min<size_t>(blockSize, data.size() - done));
            out.clear();
            encoder.EncodeBlock(data.data() + done, n, out);
            const BlockEncoder::Choice c = encoder.LastChoice();
            std::lock_guard<std::mutex> lock(mutex);
            Tally& t = tallies[{c.coded, c.parameterWord, c.lzpMinMatch}];
            ++t.blocks;
            t.inBytes += n;
            t.outBytes += out.size();
            done += n;
        }
    });
    std::printf("level %d: block choices (word, minimum match; 4294967295: no LZP)\n", level);
    for (const auto& [key, t] : tallies) {
        const auto& [coded, word, minMatch] = key;
        if (coded) {
            std::printf("  0x%08X %10u", word, minMatch);
        } else {
            std::printf("  %-21s", "stored");
        }
        std::printf(" %7llu blocks %11llu -> %11llu bytes\n",
                    static_cast<unsigned long long>(t.blocks),
                    static_cast<unsigned long long>(t.inBytes),
                    static_cast<unsigned long long>(t.outBytes));
    }
}

int Main(int argc, char** argv) {
    uint32_t word = kDefaultParameterWord;
    bool search = true;
    int level = -1;
    std::vector<uint32_t> list;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threadCount = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc) {
            word = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 16));
        } else if (std::strcmp(argv[i], "--min-match") == 0 && i + 1 < argc) {
            minMatch = static_cast<uint32_t>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            passes = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--keep-flags") == 0) {
            keepFlags = true;
        } else if (std::strcmp(argv[i], "--words") == 0 && i + 1 < argc) {
            for (char* p = argv[++i]; *p != 0;) {
                list.push_back(static_cast<uint32_t>(std::strtoul(p, &p, 16)));
                if (*p == ',') ++p;
            }
        } else if (std::strcmp(argv[i], "--word") == 0 && i + 1 < argc) {
            word = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 16));
            search = false;
        } else {
            std::ifstream f(argv[i], std::ios::binary);
            if (!f) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            inputs.push_back(
                {argv[i], std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}), {}});
        }
    }
    if (inputs.empty()) {
        std::fprintf(
            stderr,
            "usage: param_search [--threads N] [--start 0xWORD] [--passes N] [--keep-flags]\n"
            "       [--word 0xWORD] [--words 0xA,0xB,...] FILE...\n");
        return 2;
    }
    if (level >= 1 && level <= kSmallestLevel) {
        Choices(inputs, level);
        return 0;
    }
    Transform(inputs, minMatch, false);
    if (!list.empty()) {
        for (uint32_t w : list) Report(inputs, w, "with LZP");
        return 0;
    }
    if (search) word = Descend(inputs, word);
    Report(inputs, word, "with LZP");
    Transform(inputs, UINT32_MAX, false);
    Report(inputs, word, "without LZP");
    Exact(inputs, word & ~kParamPositionXor);
    Exact(inputs, word | kParamPositionXor);
    return 0;
}

}  // namespace
}  // namespace duv

int main(int argc, char** argv) {
    return duv::Main(argc, argv);
}
