/*
 * Checks block decoding by coding known input with the test helpers and comparing what the decoder
 * gives back. Some tests run the symbol stage alone through DecodeSymbols; others build whole
 * blocks, where WriteSymbols makes the symbol stream, WriteLzp the literal runs and matches, and
 * BuildBlock puts both behind a header. Such a block then passes through symbol decoding, the
 * inverse transform and LZP. A workspace is reused for several decodes within a test, so state
 * left over from one block would show in the next. Broken input has to end in a GflException with
 * code 5.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "codec/CodecStreams.h"
#include "codec/SymbolDecoder.h"
#include "codec/TestWorkspace.h"
#include "stream/GflException.h"
#include "support/TestInputs.h"

namespace duv {
namespace {

using test::BuildBlock;
using test::CodedBlockFields;
using test::CodedSymbol;
using test::kNoMatch;
using test::PutLe32;
using test::SymbolStream;
using test::TestWorkspace;
using test::WriteLzp;
using test::WriteSymbols;

// Each of these two words sets one of the two flags without the other, so move-to-front and run
// lengths can be tested apart.
constexpr uint32_t kMtfOnly = kParamMoveToFront | 0x5500;
constexpr uint32_t kRunsOnly = kParamRunLengths | 0x5600;

// Decodes into the workspace's own buffer and copies the first n bytes out, so the result survives
// the next decode. n must not be above kMaxBwtLength.
std::vector<uint8_t> DecodeSymbols(TestWorkspace& w, const std::vector<uint8_t>& coded, uint32_t n,
                                   uint32_t word) {
    MemoryStream stream;
    stream.Attach(coded.data(), static_cast<uint32_t>(coded.size()));
    w.decoder.DecodeSymbols(w.BwtBuffer(), stream, n, word);
    return std::vector<uint8_t>(w.BwtBuffer(), w.BwtBuffer() + n);
}

template <class F>
void ExpectRejected(F&& f, const char* what) {
    // Only a GflException counts as a rejection. An exception of another type leaves this function
    // and fails the test.
    try {
        f();
        ADD_FAILURE() << what << ": accepted";
    } catch (const GflException& e) {
        EXPECT_EQ(e.code, 5u) << what;
    }
}

// First row: the list starts 0, 1, 2. Symbol 0 is rank 1, so byte 1 is written and moves to the
// front. Symbol 255 is rank 0 and repeats it, once and then twice. Symbol 1 is rank 2, which is
// byte 2. That makes 1, 1, 1, 1, 2. Without run lengths the symbol is the rank itself and the run
// is ignored.
TEST(SymbolDecoder, RanksAreOffsetByOneWithRunLengths) {
    TestWorkspace w;
    struct Case {
        uint32_t word;
        std::vector<CodedSymbol> symbols;
        std::vector<uint8_t> expected;
    } cases[] = {
        // symbol 0 is rank 1, 255 is rank 0
        {kFixedParameterWord, {{0, 0}, {255, 0}, {255, 1}, {1, 0}}, {1, 1, 1, 1, 2}},
        {kMtfOnly, {{0, 0}, {1, 0}, {1, 0}, {255, 0}}, {0, 1, 0, 255}},
        {0x5500, {{7, 0}, {255, 0}, {7, 0}}, {7, 255, 7}},
        // a run of 0 writes one byte; 2^31 and above write nothing
        {kRunsOnly,
         {{'A', 0}, {'B', 0x80000000}, {'C', 2}, {'D', 0xFFFFFFFF}, {'E', 0}},
         {'A', 'C', 'C', 'C', 'E'}},
    };
    for (const Case& c : cases) {
        SymbolStream s = WriteSymbols(c.symbols, c.word);
        ASSERT_EQ(s.expected, c.expected);  // the stream helper agrees with the table
        EXPECT_EQ(DecodeSymbols(w, s.coded, static_cast<uint32_t>(c.expected.size()), c.word),
                  c.expected)
            << std::hex << c.word;
    }
}

// Random symbol sequences under a table of settings decode to what they stand for.
TEST(SymbolDecoder, DecodesCodedSymbolsUnderEverySetting) {
    std::vector<uint32_t> words = {kFixedParameterWord, kMtfOnly, kRunsOnly, 0x4400, 0xF1F1,
                                   0x10000000 | 0x1100};
    for (uint32_t symbolMix = 0; symbolMix <= 4; ++symbolMix) {
        for (uint32_t lengthMix = 0; lengthMix <= 4; ++lengthMix) {
            // symbolMix sits at bit 20 and lengthMix at bit 16. Every pair from 0 to 4 is tried,
            // 25 words in all, and 4 is the largest value the decoder accepts.
            words.push_back(kFixedParameterWord | symbolMix << 20 | lengthMix << 16 | 0x37);
        }
    }
    words.push_back(kParamRunLengths | 0x410000 | 0x5A3C);  // mixing without move-to-front
    words.push_back(kParamMoveToFront | 0x300000 | 0x2F15);
    TestWorkspace w;
    uint32_t seed = 0;
    for (uint32_t word : words) {
        // Each word has its own seed, counted up from 1, so its input does not depend on the
        // symbols drawn for the words before it.
        test::TestRandom gen(++seed);
        std::vector<CodedSymbol> symbols;
        bool runs = (word & kParamRunLengths) != 0;
        for (int i = 0; i < 20000; ++i) {
            // About two thirds of the symbols are below 6 and the rest are spread over all byte
            // values, so both frequent and rare symbols occur.
            uint32_t symbol = gen() % 3 == 0 ? gen() % 256 : gen() % 6;
            uint32_t run = gen() % 4 == 0 ? gen() % 300 : gen() % 3;
            // Now and then the top bit is set, which makes a run that writes nothing even though
            // its symbol is still coded.
            if (gen() % 500 == 0) run = 0x80000000u | gen();
            symbols.push_back({symbol, run});
        }
        // One long run at the end, writing 0x7001 bytes. Without run lengths it would be a plain
        // symbol, so it is left out.
        if (runs) symbols.push_back({1, 0x7000});
        SymbolStream s = WriteSymbols(symbols, word);
        uint32_t n = static_cast<uint32_t>(s.expected.size());
        // Fatal if broken, since the buffer decoded into holds no more than this.
        ASSERT_LE(n, kMaxBwtLength);
        EXPECT_EQ(DecodeSymbols(w, s.coded, n, word), s.expected) << std::hex << word;

        // The byte counts handed to the inverse transform are the output's.
        std::vector<uint8_t> out(n);
        uint32_t counts[256];
        MemoryStream stream;
        stream.Attach(s.coded.data(), static_cast<uint32_t>(s.coded.size()));
        ProgressCounter progress;
        // Decodes the same stream a second time, with another decoder on the same models, because
        // the helper above does not hand out the counts.
        SymbolDecoder(w.workspace.Models(), progress).Decode(out.data(), stream, n, word, counts);
        for (uint32_t c = 0; c < 256; ++c) {
            ASSERT_EQ(counts[c], std::count(out.begin(), out.end(), c)) << std::hex << word;
        }
    }
}

TEST(SymbolDecoder, RejectsRunsPastTheOutput) {
    TestWorkspace w;
    // A run of 3 writes 4 bytes and a run of 5 writes 6, so the output is exactly 10 bytes. With
    // room for 9 the second run does not fit, and with room for 3 the first one already fails.
    SymbolStream s = WriteSymbols({{'A', 3}, {'B', 5}}, kRunsOnly);
    EXPECT_EQ(DecodeSymbols(w, s.coded, 10, kRunsOnly), s.expected);
    ExpectRejected([&] { DecodeSymbols(w, s.coded, 9, kRunsOnly); }, "run past n");
    ExpectRejected([&] { DecodeSymbols(w, s.coded, 3, kRunsOnly); }, "first run past n");
}

// A block that mixes in the context models finds them as new, whatever the
// blocks before it in the workspace did: ones over other byte values, one
// that mixed nothing, one rejected part way through its symbols, one whose
// run of a byte that occurs nowhere else writes nothing (the byte is still the
// next symbol's context).
TEST(SymbolDecoder, ContextModelsStartNewForEveryBlock) {
    const uint32_t mixed = kDefaultParameterWord;
    const uint32_t plain = kRunsOnly;
    // One more than the largest byte value, so it can't be mistaken for a real silent byte.
    constexpr uint32_t kNone = 256;
    struct Step {
        // The symbols of a step lie between offset and offset + values - 1: 3 and 'a' give a, b
        // and c. The step with seed 2 comes twice, so the same block has to decode alike after
        // quite different ones.
        uint32_t seed, values, offset, word;
        bool cut;         // decoded into room that ends inside symbol 1500's run
        uint32_t silent;  // a byte whose one run, after symbol 10, writes nothing
    } steps[] = {
        {1, 256, 0, mixed, false, kNone}, {2, 3, 'a', mixed, false, kNone},
        {3, 40, 'A', mixed, true, kNone}, {4, 5, 'b', mixed, false, kNone},
        {5, 9, 200, plain, false, kNone}, {6, 256, 0, mixed, false, kNone},
        {7, 2, 'x', mixed, false, kNone}, {2, 3, 'a', mixed, false, kNone},
        {8, 3, 'a', mixed, false, 'q'},   {9, 5, 'o', mixed, false, kNone},
    };
    TestWorkspace w;
    for (const Step& step : steps) {
        test::TestRandom gen(step.seed);
        std::vector<CodedSymbol> symbols;
        uint32_t runStart = 0;
        for (uint32_t i = 0; i < 3000; ++i) {
            // Symbol 1500 gets a run of 101 bytes, long enough for the cut to fall inside it.
            uint32_t run = i == 1500 ? 100 : gen() % 3;
            symbols.push_back({step.offset + gen() % step.values, run});
            // Adds up the bytes written before symbol 1500. The silent symbol is left out of the
            // sum as it writes none.
            if (i < 1500) runStart += run + 1;
            if (i == 10 && step.silent != kNone) symbols.push_back({step.silent, 0x80000000u});
        }
        SymbolStream s = WriteSymbols(symbols, step.word);
        uint32_t n = static_cast<uint32_t>(s.expected.size());
        if (step.cut) {
            // The room ends 50 bytes into the run of 101, so the block is given up after 1500
            // symbols have already changed the models. The next step must not notice.
            ExpectRejected([&] { DecodeSymbols(w, s.coded, runStart + 50, step.word); }, "cut");
        } else {
            ASSERT_EQ(DecodeSymbols(w, s.coded, n, step.word), s.expected) << step.seed;
        }
    }
}

TEST(SymbolDecoder, RejectsMixingWeightsAboveFour) {
    TestWorkspace w;
    std::vector<uint8_t> coded(16, 0);
    // 0x500000 puts 5 into symbolMix and 0xF0000 puts 15 into lengthMix. The coded bytes are all
    // zero, as the settings alone have to cause the rejection.
    ExpectRejected([&] { DecodeSymbols(w, coded, 4, 0x500000); }, "symbolMix 5");
    ExpectRejected([&] { DecodeSymbols(w, coded, 4, kParamRunLengths | 0xF0000); }, "lengthMix 15");
}

TEST(SymbolDecoder, ExhaustedStreamEndsWithoutSpinning) {
    // Past its end a stream reads as zeros, which decode to runs of 2^31 and
    // more that write nothing; the decoder must give up instead of looping.
    TestWorkspace w;
    std::vector<std::vector<uint8_t>> inputs = {{}, {0, 0x80}, WriteSymbols({{5, 7}}, 0).coded};
    for (uint32_t word : {kFixedParameterWord, kRunsOnly, kFixedParameterWord | 0x440000u}) {
        for (const auto& coded : inputs) {
            // Returning and throwing are both accepted. What matters is that each call ends, and
            // that an exception carries code 5.
            try {
                DecodeSymbols(w, coded, kMaxBwtLength, word);
            } catch (const GflException& e) {
                EXPECT_EQ(e.code, 5u);
            }
        }
    }
}

struct BlockFixture : ::testing::Test {
    TestWorkspace w;

    // A block whose literal stream is the n bytes the symbols stand for, passed
    // through unchanged by a single literal run.
    std::vector<uint8_t> LiteralBlock(uint32_t magic, uint32_t word,
                                      const std::vector<CodedSymbol>& symbols,
                                      uint32_t primaryIndex = 0) {
        SymbolStream s = WriteSymbols(symbols, word);
        uint32_t n = static_cast<uint32_t>(s.expected.size());
        // Block size and literal length are both n, because the LZP stage adds nothing to the
        // literals here.
        CodedBlockFields f{magic, n, n, primaryIndex, word};
        return BuildBlock(f, s.coded, WriteLzp({{n, kNoMatch}}));
    }
};

TEST_F(BlockFixture, ReportsProgressAtEachStage) {
    // Runs take pos to 0x8000, then past 0x20000 in one jump (one report),
    // then just past 0x20000, then to the end at 0x30000.
    std::vector<CodedSymbol> symbols = {{1, 0x7FFF}, {2, 0x18000}, {3, 0}, {4, 0xFFFD}};
    // A run of r writes r + 1 bytes, so the four symbols give 0x8000, 0x18001, 1 and 0xFFFE bytes,
    // 0x30000 together.
    std::vector<uint8_t> block = LiteralBlock(kMagicFixedBlock, kFixedParameterWord, symbols);
    uint32_t size = 0;
    w.Decode(block, &size);
    EXPECT_EQ(size, 0x30000u);
    EXPECT_EQ(w.reports, (std::vector<uint64_t>{0x8000, 0x10000, 0x18000, 0x30000}));
    EXPECT_EQ(w.decoder.BlockProgress(), 0x30000u);

    // An empty block still reports twice, both times 0, so a listener hears from it as well.
    w.Decode(BuildBlock({kMagicFixedBlock, 0, 0, 0, 0}, {}, {}), &size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(w.reports, (std::vector<uint64_t>{0, 0}));
}

TEST_F(BlockFixture, FixedBlockEqualsParameterBlockWithTheFixedWord) {
    test::TestRandom gen(7);
    std::vector<CodedSymbol> symbols;
    for (int i = 0; i < 5000; ++i) symbols.push_back({gen() % 8, gen() % 5});
    SymbolStream s = WriteSymbols(symbols, kFixedParameterWord);
    uint32_t n = static_cast<uint32_t>(s.expected.size());
    // Below n, as the header requires. Which row it names does not matter, since both blocks use
    // the same one and only their equality is tested.
    uint32_t primary = gen() % n;
    std::vector<uint8_t> lzp = WriteLzp({{n, kNoMatch}});
    std::vector<uint8_t> fixed =
        w.Decode(BuildBlock({kMagicFixedBlock, n, n, primary, 0}, s.coded, lzp));
    std::vector<uint8_t> param =
        w.Decode(BuildBlock({kMagicParamBlock, n, n, primary, kFixedParameterWord}, s.coded, lzp));
    // Without this check, two blocks that both decoded to nothing would pass as equal.
    EXPECT_EQ(fixed.size(), n);
    EXPECT_EQ(fixed, param);
}

TEST_F(BlockFixture, PositionXorTouchesEvery1023rdLiteral) {
    const uint32_t n = 4000;
    // move-to-front rank 0 (symbol 255) is byte 0: n zero bytes, a fixed point
    // of the inverse transform.
    for (bool xorOn : {false, true}) {
        uint32_t word = kFixedParameterWord | (xorOn ? kParamPositionXor : 0);
        std::vector<uint8_t> out = w.Decode(LiteralBlock(kMagicParamBlock, word, {{255, n - 1}}));
        std::vector<uint8_t> expected(n, 0);
        if (xorOn) {
            // The value is the low byte of the position: 1023 is 0x3FF, 2046 is 0x7FE and 3069 is
            // 0xBFD. The next position, 4092, lies past the 4000 bytes.
            expected[1023] = 0xFF;
            expected[2046] = 0xFE;
            expected[3069] = 0xFD;
        }
        EXPECT_EQ(out, expected);
    }
}

TEST_F(BlockFixture, DecodesTheThreeStagesInOrder) {
    // Literal stream "banana" from its last column; LZP then repeats it.
    std::vector<CodedSymbol> symbols;
    // The sorted rotations of "banana" end in n, n, b, a, a, a, and the word itself is row 3,
    // which is the primary index given below. The word 0x5500 sets neither flag, so the symbols
    // are the bytes themselves.
    for (char c : std::string("nnbaaa")) symbols.push_back({static_cast<uint8_t>(c), 0});
    SymbolStream s = WriteSymbols(symbols, 0x5500);
    // Six literals followed by a match that fills the other 64 of the block's 70 bytes.
    std::vector<uint8_t> lzp = WriteLzp({{6, 0}, {0, kNoMatch}});
    std::vector<uint8_t> out =
        w.Decode(BuildBlock({kMagicParamBlock, 70, 6, 3, 0x5500}, s.coded, lzp));
    std::string expected = "banana";
    // At pos 6 the context "na" last occurred before pos 4 (the second "na").
    for (int i = 0; i < 64; ++i) expected += expected[4 + i];
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST_F(BlockFixture, StoredAndUnknownBlocks) {
    std::vector<uint8_t> stored;
    PutLe32(stored, kMagicStoredBlock);
    PutLe32(stored, 5);
    for (uint8_t b : {1, 2, 3, 4, 5}) stored.push_back(b);
    uint32_t size = 99;
    EXPECT_EQ(w.Decode(stored, &size), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(size, 5u);

    std::vector<uint8_t> empty;
    PutLe32(empty, kMagicStoredBlock);
    PutLe32(empty, 0);
    // Starts at 1, so a header parse that leaves the payload size unwritten is noticed.
    uint32_t payload = 1;
    BlockDecoder::ParseHeader(empty.data(), &payload);
    EXPECT_EQ(payload, 0u);
    EXPECT_TRUE(w.Decode(empty, &size).empty());
    EXPECT_EQ(size, 0u);

    std::vector<uint8_t> unknown;
    PutLe32(unknown, 0x33464347);  // "GCF3"
    PutLe32(unknown, 5);
    // A header size of 0 marks a magic that is not known. Decoding such a block gives an empty
    // result and no exception.
    EXPECT_EQ(BlockDecoder::HeaderSize(0x33464347), 0u);
    w.Decode(unknown, &size);
    EXPECT_EQ(size, 0u);
}

TEST(BlockHeader, ParsesFieldsAndPayloadSize) {
    std::vector<uint8_t> h;
    // The fields in header order, with a different value for each length so that swapped fields
    // show. The mask clears both mix fields, which leaves 0x12005678, and the payload is the two
    // stream lengths, 7 + 9 = 16.
    for (uint32_t v : {kMagicParamBlock, 100u, 90u, 89u, 7u, 9u, 0x12345678u & ~0x00FF0000u}) {
        PutLe32(h, v);
    }
    uint32_t payload = 0;
    BlockHeader b = BlockDecoder::ParseHeader(h.data(), &payload);
    EXPECT_EQ(payload, 16u);
    EXPECT_EQ(b.blockSize, 100u);
    EXPECT_EQ(b.bwtLength, 90u);
    EXPECT_EQ(b.primaryIndex, 89u);
    EXPECT_EQ(b.symbolStreamLength, 7u);
    EXPECT_EQ(b.lzpStreamLength, 9u);
    EXPECT_EQ(b.parameterWord, 0x12005678u);
    // Two fields of 4 bytes for a stored block, six for a fixed one, and a seventh, the parameter
    // word, for the last kind.
    EXPECT_EQ(BlockDecoder::HeaderSize(kMagicStoredBlock), 8u);
    EXPECT_EQ(BlockDecoder::HeaderSize(kMagicFixedBlock), 24u);
    EXPECT_EQ(BlockDecoder::HeaderSize(kMagicParamBlock), 28u);
}

TEST(BlockHeader, RejectsFieldsBeyondTheBuffers) {
    struct Case {
        const char* what;
        uint32_t magic, blockSize, bwtLength, primaryIndex, symbolLength, lzpLength, word;
        bool accepted;
    } cases[] = {
        {"largest block", kMagicFixedBlock, kMaxBlockSize, kMaxBwtLength, kMaxBwtLength - 1, 0,
         kBlockBufferSize - 24, 0, true},
        {"blockSize", kMagicFixedBlock, kMaxBlockSize + 1, 10, 0, 1, 1, 0, false},
        {"stored blockSize", kMagicStoredBlock, kMaxBlockSize + 1, 0, 0, 0, 0, 0, false},
        {"bwtLength", kMagicFixedBlock, 10, kMaxBwtLength + 1, 0, 1, 1, 0, false},
        {"primaryIndex at bwtLength", kMagicFixedBlock, 10, 5, 5, 1, 1, 0, false},
        {"primaryIndex with bwtLength 0", kMagicFixedBlock, 0, 0, 12345, 0, 0, 0, true},
        {"streams one byte too long", kMagicFixedBlock, 10, 5, 0, 100, kBlockBufferSize - 24 - 99,
         0, false},
        {"streams longest", kMagicParamBlock, 10, 5, 0, 100, kBlockBufferSize - 28 - 100, 0, true},
        {"streams too long after the parameter word", kMagicParamBlock, 10, 5, 0, 100,
         kBlockBufferSize - 28 - 99, 0, false},
        {"stream sum wraps in 32 bits", kMagicParamBlock, 10, 5, 0, 0xFFFFFFF0, 0x20, 0, false},
        {"symbolMix 4", kMagicParamBlock, 10, 5, 0, 1, 1, 0x11405600, true},
        {"symbolMix 5", kMagicParamBlock, 10, 5, 0, 1, 1, 0x11505600, false},
        {"lengthMix 4", kMagicParamBlock, 10, 5, 0, 1, 1, 0x11045600, true},
        {"lengthMix 6", kMagicParamBlock, 10, 5, 0, 1, 1, 0x11065600, false},
    };
    // The rows sit on both sides of each limit. The header counts against the buffer too, so the
    // longest streams are shorter by 24 or 28 bytes. In the wrapping row, 0xFFFFFFF0 + 0x20 would
    // be 0x10 in 32 bits and look harmless, so the sum has to be taken wider.
    for (const Case& c : cases) {
        std::vector<uint8_t> h;
        // All seven fields are written for every magic. Those past the end of a shorter header are
        // not part of it and must not affect the outcome.
        for (uint32_t v : {c.magic, c.blockSize, c.bwtLength, c.primaryIndex, c.symbolLength,
                           c.lzpLength, c.word}) {
            PutLe32(h, v);
        }
        uint32_t payload = 0;
        if (c.accepted) {
            EXPECT_NO_THROW(BlockDecoder::ParseHeader(h.data(), &payload)) << c.what;
        } else {
            ExpectRejected([&] { BlockDecoder::ParseHeader(h.data(), &payload); }, c.what);
        }
    }
}

TEST_F(BlockFixture, RejectsBrokenBlocks) {
    // A stored block as large as the output but longer than the block buffer
    // holds after its header.
    std::vector<uint8_t> stored;
    PutLe32(stored, kMagicStoredBlock);
    // The header takes 8 bytes, so this length ends exactly one byte past the buffer.
    PutLe32(stored, kBlockBufferSize - 7);
    ExpectRejected([&] { w.Decode(stored); }, "stored block past the block buffer");

    // Literal runs past the literal stream, matches past the block.
    SymbolStream s = WriteSymbols({{'x', 9}}, kFixedParameterWord);
    ExpectRejected(
        [&] {
            // The run of 9 gives 10 literals, but the LZP stream asks for 11. The block size is 11
            // as well, so only the missing literal can be at fault.
            w.Decode(
                BuildBlock({kMagicFixedBlock, 11, 10, 0, 0}, s.coded, WriteLzp({{11, kNoMatch}})));
        },
        "literal run past the literals");
    ExpectRejected(
        [&] {
            // All 10 literals are there, so the failure must come from the match, which is longer
            // than the 90 bytes left in the block.
            w.Decode(BuildBlock({kMagicFixedBlock, 100, 10, 0, 0}, s.coded, WriteLzp({{10, 27}})));
        },
        "match past the block");
    // Symbols that overrun bwtLength.
    ExpectRejected(
        [&] {
            // Ten bytes are decoded into room for 9. The LZP stream asks for just 9, so the symbol
            // stage is the one that has to refuse.
            w.Decode(
                BuildBlock({kMagicFixedBlock, 9, 9, 0, 0}, s.coded, WriteLzp({{9, kNoMatch}})));
        },
        "run past bwtLength");
}

}  // namespace
}  // namespace duv
