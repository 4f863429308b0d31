// Block encoder round trips through the reader's block decoder: a table of
// parameter words against a table of inputs, the fixed-settings block, the
// LZP corner cases and the fall back to stored blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "support/TestInputs.h"
#include "writer/BlockDecodeHarness.h"
#include "writer/BlockEncoder.h"

namespace duv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::BlockDecodeHarness;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

BlockEncoderOptions Opts(uint32_t word, bool store, bool forceCoded) {
    BlockEncoderOptions options;
    options.parameterWord = word;
    options.store = store;
    options.forceCoded = forceCoded;
    return options;
}

Bytes Encode(const Bytes& data, BlockEncoderOptions options) {
    Bytes out;
    BlockEncoder(options).EncodeBlocks(data.data(), data.size(), out);
    return out;
}

struct Word {
    const char* name;
    uint32_t word;
    bool mayStore;  // a shift of 0 can make a decision impossible
};

// Every field of the parameter word: move-to-front and run lengths on and off,
// mix weights 0 to 4 (2 is the averaged blend), shifts from 0 to 15, position XOR.
const Word kWords[] = {
    {"fixed", kFixedParameterWord, false},
    {"default", kDefaultParameterWord, false},
    {"plain", 0x00005000, false},
    {"mtf", 0x10004000, false},
    {"runs", 0x01004500, false},
    {"mtf_runs_xor", 0x91005600, false},
    {"mix1", 0x11115655, false},
    {"mix2", 0x11225655, false},
    {"mix3", 0x11335655, false},
    {"mix4", 0x11445655, false},
    {"mix_symbol_only", 0x10404030, false},
    {"shift15", 0x1122FFFF, false},
    {"shift1", 0x11221111, false},
    {"shift0_context", 0x11445600, true},
    {"shift0_all", 0x11000000, true},
};

struct Input {
    const char* name;
    Bytes data;
};

std::vector<Input> Inputs() {
    return {
        {"empty", {}},
        {"one_byte", {0x41}},
        {"zero_byte", {0x00}},
        {"run", test::Repeat("a", 5000)},
        {"zeros", Bytes(70000, 0)},
        {"periodic", test::Repeat("ab", 10000)},
        {"text", test::TextBytes(60000, 1)},
        {"records", test::RecordBytes(40000, 2)},
        {"random", test::RandomBytes(20000, 3)},
        {"mixed",
         Concat({test::TextBytes(30000, 4), test::RandomBytes(3000, 5),
                 test::Repeat(std::string("\x00\xff", 2), 3000), test::TextBytes(30000, 4)})},
    };
}

class BlockRoundTripTest : public ::testing::TestWithParam<Word> {};

TEST_P(BlockRoundTripTest, EveryInputDecodesBack) {
    const Word& w = GetParam();
    for (bool force : {false, true}) {
        for (const Input& in : Inputs()) {
            Bytes blocks = Encode(in.data, Opts(w.word, false, force));
            BlockDecodeHarness harness;
            ASSERT_TRUE(harness.DecodeAll(blocks) == in.data) << in.name << " force " << force;
            if (!force || w.mayStore || in.data.empty()) continue;
            const uint32_t magic = BlockDecodeHarness::Headers(blocks).at(0).magic;
            EXPECT_EQ(magic, w.word == kFixedParameterWord ? kMagicFixedBlock : kMagicParamBlock)
                << in.name;
        }
    }
}

TEST_P(BlockRoundTripTest, FullBlockDecodesBack) {
    const Word& w = GetParam();
    Bytes data =
        Concat({test::TextBytes(kMaxBwtLength / 2, 6), test::RecordBytes(kMaxBwtLength / 2, 7)});
    Bytes blocks = Encode(data, Opts(w.word, false, true));
    auto headers = BlockDecodeHarness::Headers(blocks);
    ASSERT_EQ(headers.size(), 1u);
    if (!w.mayStore) {
        EXPECT_NE(headers[0].magic, kMagicStoredBlock);
    }
    BlockDecodeHarness harness;
    EXPECT_TRUE(harness.DecodeAll(blocks) == data);
}

INSTANTIATE_TEST_SUITE_P(Words, BlockRoundTripTest, ::testing::ValuesIn(kWords),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockEncoderTest, FixedBlockEqualsParameterBlockWithFixedWord) {
    Bytes data = test::TextBytes(50000, 8);
    Bytes fixed = Encode(data, Opts(kFixedParameterWord, false, true));
    ASSERT_EQ(BlockDecodeHarness::Headers(fixed).at(0).magic, kMagicFixedBlock);
    // The same streams under a "GCF2" header with the fixed word.
    Bytes relabelled(fixed.begin(), fixed.begin() + kFixedHeaderSize);
    relabelled[3] = '2';
    for (int i = 0; i < 4; ++i)
        relabelled.push_back(static_cast<uint8_t>(kFixedParameterWord >> (8 * i)));
    relabelled.insert(relabelled.end(), fixed.begin() + kFixedHeaderSize, fixed.end());
    BlockDecodeHarness a, b;
    EXPECT_TRUE(a.DecodeAll(fixed) == data);
    EXPECT_TRUE(b.DecodeAll(relabelled) == data);
}

// LZP: the literal count (bwtLength) shows which bytes went through a match.
TEST(BlockEncoderTest, LzpMatchesOfMinimumLengthAndRuns) {
    // Two copies of a 64-byte stretch after the same two-byte context, bytes
    // that occur nowhere else: the second copy is a match of coded length 0.
    Bytes stretch = test::RandomBytes(64, 9);
    for (auto& b : stretch) b &= 0x7F;
    Bytes filler = test::RandomBytes(500, 10);
    for (auto& b : filler) b &= 0x7F;
    Bytes marker{0xC8, 0xC9};
    struct Case {
        const char* name;
        Bytes data;
        uint32_t literals;
    };
    const Case cases[] = {
        {"minimum match",
         Concat({marker, stretch, Bytes{0xF0}, filler, marker, stretch, Bytes{0xF1}}),
         static_cast<uint32_t>(2 + 64 + 1 + 500 + 2 + 1)},
        {"one byte short",
         Concat({marker, Bytes(stretch.begin(), stretch.end() - 1), Bytes{0xF0}, filler, marker,
                 Bytes(stretch.begin(), stretch.end() - 1), Bytes{0xF1}}),
         static_cast<uint32_t>(2 * (2 + 63 + 1) + 500)},
        // A run: the source is the byte just before, copied over and over.
        {"run of a", test::Repeat("a", 1000), 3},
        {"run of zeros", Bytes(1000, 0), 1},
        {"ends with match", Concat({Bytes(100, 7)}), 3},
        // The last start a match fits after: the block's final 64 bytes.
        {"match in the last bytes", Concat({marker, stretch, Bytes{0xF0}, filler, marker, stretch}),
         static_cast<uint32_t>(2 + 64 + 1 + 500 + 2)},
    };
    for (const Case& c : cases) {
        Bytes blocks = Encode(c.data, Opts(kDefaultParameterWord, false, true));
        auto headers = BlockDecodeHarness::Headers(blocks);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0].bwtLength, c.literals) << c.name;
        BlockDecodeHarness harness;
        EXPECT_TRUE(harness.DecodeAll(blocks) == c.data) << c.name;
    }
}

// The decoder's LZP table carries over from block to block (and is never
// cleared by the reader): whatever a context holds from an earlier block, the
// encoder matches only on contexts seen in the current block.
TEST(BlockEncoderTest, LzpIgnoresEntriesLeftByEarlierBlocks) {
    Bytes first = test::TextBytes(300000, 11);
    Bytes second = Concat({test::TextBytes(200000, 12), first});
    Bytes data = Concat({first, second});
    Bytes blocks;
    BlockEncoder encoder(Opts(kDefaultParameterWord, false, true));
    encoder.EncodeBlocks(data.data(), data.size(), blocks, static_cast<uint32_t>(first.size()));
    ASSERT_EQ(BlockDecodeHarness::Headers(blocks).size(), 3u);

    BlockDecodeHarness inSequence;
    EXPECT_TRUE(inSequence.DecodeAll(blocks) == data);

    // The last block alone, after tables holding other plausible positions.
    size_t size = 0, offset = 0;
    for (int i = 0; i < 2; ++i) {
        BlockDecodeHarness::Header(blocks, offset, &size);
        offset += size;
    }
    Bytes last(blocks.begin() + offset, blocks.end());
    Bytes lastData(data.end() - (data.size() - 2 * first.size()), data.end());
    for (int32_t fill : {0, 1, 5000, -1}) {
        BlockDecodeHarness harness;
        std::fill(harness.LzpTable(), harness.LzpTable() + kLzpTableEntries, fill);
        EXPECT_TRUE(harness.DecodeAll(last) == lastData) << "table filled with " << fill;
    }
}

TEST(BlockEncoderTest, FallsBackToStoredBlocks) {
    Bytes random = test::RandomBytes(kMaxBwtLength, 13);
    struct Case {
        const char* name;
        BlockEncoderOptions options;
        Bytes data;
    };
    const Case cases[] = {
        {"store option", Opts(kDefaultParameterWord, true, false), test::TextBytes(10000, 14)},
        {"does not pay", Opts(kDefaultParameterWord, false, false), test::RandomBytes(5000, 15)},
        {"empty", Opts(kDefaultParameterWord, false, false), {}},
        // Forced or not, a coded block must fit the reader's block buffer.
        {"too large for the reader", Opts(kFixedParameterWord, false, true), random},
        {"impossible decision", Opts(0x00000000, false, true), test::TextBytes(10000, 16)},
    };
    for (const Case& c : cases) {
        Bytes out;
        BlockEncoder(c.options).EncodeBlock(c.data.data(), static_cast<uint32_t>(c.data.size()),
                                            out);
        ASSERT_EQ(out.size(), kStoredHeaderSize + c.data.size()) << c.name;
        auto headers = BlockDecodeHarness::Headers(out);
        EXPECT_EQ(headers.at(0).magic, kMagicStoredBlock) << c.name;
        EXPECT_TRUE(Bytes(out.begin() + kStoredHeaderSize, out.end()) == c.data) << c.name;
    }
}

// A searching encoder writes, block by block, the smallest of the blocks its
// settings write one at a time (the first of equal ones), and it decodes.
TEST(BlockEncoderTest, SearchKeepsTheSmallestBlockOfItsSettings) {
    const uint32_t words[] = {kDefaultParameterWord, 0x00222644, kFixedParameterWord, 0x11224455};
    const BlockTransform transforms[] = {{kNoLzp, false}, {256, false}, {kLzpMinMatch, true}};
    BlockEncoderOptions search = Opts(words[0], false, false);
    search.alternativeWords.assign(std::begin(words) + 1, std::end(words));
    search.alternativeTransforms.assign(std::begin(transforms), std::end(transforms));
    for (const Input& in : Inputs()) {
        SCOPED_TRACE(in.name);
        const uint32_t n = static_cast<uint32_t>(in.data.size());
        BlockEncoder encoder(search);
        Bytes searched;
        encoder.EncodeBlock(in.data.data(), n, searched);
        const BlockEncoder::Choice choice = encoder.LastChoice();

        // The word the search kept, alone on the main transform, then with the
        // transforms; and every word alone on the main transform.
        size_t smallest = kStoredHeaderSize + in.data.size();
        for (uint32_t word : words) {
            Bytes alone;
            BlockEncoder(Opts(word, false, false)).EncodeBlock(in.data.data(), n, alone);
            smallest = std::min(smallest, alone.size());
        }
        EXPECT_LE(searched.size(), smallest);
        if (choice.coded) {
            BlockEncoderOptions chosen = Opts(choice.parameterWord, false, false);
            chosen.lzpMinMatch = choice.lzpMinMatch;
            Bytes again;
            BlockEncoder(chosen).EncodeBlock(in.data.data(), n, again);
            EXPECT_TRUE(again == searched) << std::hex << choice.parameterWord;
        } else {
            EXPECT_EQ(searched.size(), kStoredHeaderSize + in.data.size());
        }
        BlockDecodeHarness harness;
        EXPECT_TRUE(harness.DecodeAll(searched) == in.data);
    }
}

TEST(BlockEncoderTest, CodedBlockForcedWhenEmpty) {
    Bytes out;
    BlockEncoder(Opts(kDefaultParameterWord, false, true)).EncodeBlock(nullptr, 0, out);
    auto headers = BlockDecodeHarness::Headers(out);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].magic, kMagicParamBlock);
    EXPECT_EQ(headers[0].bwtLength, 0u);
    BlockDecodeHarness harness;
    EXPECT_TRUE(harness.DecodeAll(out).empty());
}

TEST(BlockEncoderTest, RejectsWhatTheDecoderCannotRead) {
    EXPECT_THROW(BlockEncoder(Opts(0x11505600, false, false)), std::invalid_argument);
    EXPECT_THROW(BlockEncoder(Opts(0x11055600, false, false)), std::invalid_argument);
    BlockEncoder encoder;
    Bytes data(kMaxBwtLength + 1), out;
    EXPECT_THROW(encoder.EncodeBlock(data.data(), kMaxBwtLength + 1, out), std::invalid_argument);
    EXPECT_THROW(encoder.EncodeBlocks(data.data(), data.size(), out, 0), std::invalid_argument);
    EXPECT_THROW(encoder.EncodeBlocks(data.data(), data.size(), out, kMaxBwtLength + 1),
                 std::invalid_argument);
    EXPECT_TRUE(out.empty());
}

// Real files from the benchmark corpus (make test assembles it first).
TEST(BlockEncoderTest, CorpusFilesDecodeBack) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(DUV_CORPUS_DIR);
    std::error_code ec;
    ASSERT_TRUE(fs::is_regular_file(root / "MANIFEST.sha256", ec))
        << "no corpus at " << root.string() << ": scripts/make-corpus.sh " << root.string()
        << " assembles it (make test does)";
    const char* const files[] = {"text/dict/american-english", "binaries/lib", "images/backgrounds",
                                 "audio/voice", "sjis/man1"};
    BlockEncoder encoder;
    for (const char* name : files) {
        fs::path p = root / name;
        if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::directory_iterator(p)) {
                if (e.is_regular_file()) {
                    p = e.path();
                    break;
                }
            }
        }
        std::ifstream f(p, std::ios::binary);
        if (!f) continue;
        Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Bytes blocks;
        encoder.EncodeBlocks(data.data(), data.size(), blocks);
        BlockDecodeHarness harness;
        EXPECT_TRUE(harness.DecodeAll(blocks) == data) << p.string();
        EXPECT_LT(blocks.size(), data.size() + 8) << p.string();
    }
}

}  // namespace
}  // namespace duv
