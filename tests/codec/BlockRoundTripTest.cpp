// Blocks written by the block encoder decode back to their input, under a
// table of parameter words and over inputs that exercise every stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "codec/BlockWorkspace.h"
#include "codec/TestWorkspace.h"
#include "stream/ReadFailure.h"
#include "support/TestInputs.h"
#include "writer/BlockEncoder.h"

namespace duv {
namespace {

using test::TestWorkspace;

struct Input {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Input> Inputs() {
    std::vector<uint8_t> sjis;
    for (uint8_t b : test::TextBytes(30000, 5)) {
        sjis.push_back(static_cast<uint8_t>(0x82 + (b & 1)));
        sjis.push_back(static_cast<uint8_t>(0x9F + b % 80));
    }
    std::vector<uint8_t> runs;
    for (uint32_t i = 0; runs.size() < 50000; ++i) runs.insert(runs.end(), 1 + i % 700, i % 7);
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0xFF, 0x00}},
        {"banana", test::Repeat("banana", 6)},
        {"zeros", std::vector<uint8_t>(70000, 0)},
        {"runs", runs},
        {"period 1023", test::Repeat(std::string(1023, 'q') + "x", 9000)},
        {"text", test::TextBytes(120000, 1)},
        {"shift-jis", sjis},
        {"records", test::RecordBytes(80000, 2)},
        {"random", test::RandomBytes(20000, 3)},
    };
}

// Decodes the blocks in order, as the copy loops do; counts the coded ones.
std::vector<uint8_t> Decode(TestWorkspace& w, const std::vector<uint8_t>& blocks,
                            int* coded = nullptr) {
    std::vector<uint8_t> result;
    for (size_t offset = 0; offset < blocks.size();) {
        uint32_t payload = 0;
        BlockHeader h = BlockDecoder::ParseHeader(blocks.data() + offset, &payload);
        // The step to the next block is the header, whose size depends on the magic, plus the
        // payload the header announces.
        size_t size = BlockDecoder::HeaderSize(h.magic) + size_t{payload};
        // A size of 0 would leave offset where it is and loop forever, and a block reaching past
        // the end would make the copy below read outside the vector.
        if (size == 0 || offset + size > blocks.size()) {
            ADD_FAILURE() << "bad block at " << offset;
            break;
        }
        std::vector<uint8_t> block(blocks.begin() + offset, blocks.begin() + offset + size);
        std::vector<uint8_t> out = w.Decode(block);
        if (coded != nullptr && h.magic != kMagicStoredBlock) ++*coded;
        result.insert(result.end(), out.begin(), out.end());
        offset += size;
    }
    return result;
}

TEST(BlockRoundTrip, EveryParameterWordOverEveryInput) {
    const uint32_t words[] = {
        kDefaultParameterWord,
        kFixedParameterWord,
        // The same settings with bits the decoder does not read: these take
        // the loops whose shifts come from the word, not the loops of the two
        // words above with their shifts as constants.
        kDefaultParameterWord | 0x0E000000,
        kFixedParameterWord | 0x60000000,
        kFixedParameterWord | kParamPositionXor,
        kParamMoveToFront | 0x5500,
        kParamRunLengths | 0x4600,
        0x5500,
        0x11115537,
        0x11445537,
        0x11035537,
        0x11305537,
        0x91225F11,
        0x11223322,
    };
    std::vector<Input> inputs = Inputs();
    // One workspace serves all 14 words times 11 inputs, so whatever it keeps from one block is
    // there when the next is decoded, under another word too.
    TestWorkspace w;
    for (uint32_t word : words) {
        BlockEncoderOptions options;
        options.parameterWord = word;
        options.forceCoded = true;
        BlockEncoder encoder(options);
        for (const Input& input : inputs) {
            std::vector<uint8_t> blocks;
            encoder.EncodeBlocks(input.bytes.data(), input.bytes.size(), blocks, 50000);
            int coded = 0;
            ASSERT_EQ(Decode(w, blocks, &coded), input.bytes)
                << input.name << " word " << std::hex << word;
            // Stored blocks alone would also round-trip, so input with content must yield at least
            // one block that is not stored.
            if (!input.bytes.empty()) {
                EXPECT_GT(coded, 0) << input.name;
            }
        }
    }
}

TEST(BlockRoundTrip, LargestBlocks) {
    TestWorkspace w;
    BlockEncoderOptions options;
    options.forceCoded = true;
    BlockEncoder encoder(options);
    for (const Input& input : {Input{"text", test::TextBytes(kMaxBwtLength, 9)},
                               Input{"records", test::RecordBytes(kMaxBwtLength + 12345, 4)}}) {
        std::vector<uint8_t> blocks;
        encoder.EncodeBlocks(input.bytes.data(), input.bytes.size(), blocks);
        ASSERT_EQ(Decode(w, blocks), input.bytes) << input.name;
    }
}

// One workspace sized block by block, as the readers size theirs: blocks of
// every size in an order that grows its buffers from nothing in several
// steps and then shrinks the blocks again decode as a workspace of the
// largest size decodes them; a block of more literals than the room asked
// for is refused, never decoded past the buffers.
TEST(BlockRoundTrip, WorkspaceSizedByEachBlock) {
    BlockEncoderOptions options;
    options.forceCoded = true;
    BlockEncoder encoder(options);
    BlockWorkspace sized;
    TestWorkspace full;
    for (uint32_t n : {1u, 5000u, 4096u, 70000u, 9000u, kMaxBwtLength, 300u, 0u, 200000u}) {
        const std::vector<uint8_t> input = test::TextBytes(n, n % 7);
        std::vector<uint8_t> block;
        encoder.EncodeBlock(input.data(), n, block);
        uint32_t payload = 0;
        const BlockHeader header = BlockDecoder::ParseHeader(block.data(), &payload);
        ASSERT_NE(header.magic, kMagicStoredBlock) << n;
        std::vector<uint8_t> out(kOutputBufferSize);
        sized.ResetLzpTable();
        ASSERT_EQ(sized.DecoderFor(header).DecodeBlock(out.data(), block.data()), n);
        out.resize(n);
        EXPECT_EQ(out, input) << n;
        EXPECT_EQ(full.Decode(block), input) << n;
    }
    const std::vector<uint8_t> small = test::TextBytes(100, 1);
    const std::vector<uint8_t> large = test::TextBytes(300000, 2);
    std::vector<uint8_t> smallBlock, largeBlock;
    encoder.EncodeBlock(small.data(), uint32_t(small.size()), smallBlock);
    encoder.EncodeBlock(large.data(), uint32_t(large.size()), largeBlock);
    uint32_t payload = 0;
    BlockWorkspace fresh;
    BlockDecoder decoder = fresh.DecoderFor(BlockDecoder::ParseHeader(smallBlock.data(), &payload));
    std::vector<uint8_t> out(kOutputBufferSize);
    try {
        decoder.DecodeBlock(out.data(), largeBlock.data());
        ADD_FAILURE() << "a block larger than the room was decoded";
    } catch (const ReadFailure& failure) {
        EXPECT_EQ(failure.error, ReadError::Corrupt);
    }
}

}  // namespace
}  // namespace duv
