// The copy loops and block reading on memory streams: what each loop reads,
// writes and reports, and how damaged block headers end it.
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "codec/BlockFormat.h"
#include "stream/GflException.h"
#include "stream/MemoryStream.h"

namespace duv::test {
namespace {

struct Loops : ::testing::Test {
    void SetUp() override {
        reader.AllocateBuffers();
        log.Install(reader);
    }
    // Attach gets a bare pointer, so the bytes are first copied into the fixture: most callers
    // pass temporaries that die when the call ends.
    void Source(const Bytes& bytes) {
        input = bytes;
        in.Attach(input.data(), uint32_t(input.size()));
    }
    void Destination(size_t size) {
        output.assign(size, 0);
        out.Attach(output.data(), uint32_t(output.size()));
    }
    GcaArchive reader;
    MessageLog log;
    Bytes input, output;
    MemoryStream in, out;
};

// The empty block and the unrecognised one each use up 8 bytes of the source and add nothing to
// the 8 bytes asked for, which come from the other two (5 + 3).
TEST_F(Loops, CopyBlocksReadsOnPastEmptyAndUnrecognisedBlocks) {
    Source(Concat(
        {StoredBlock({}), StoredBlock(Text("abcde")), Text("????????"), StoredBlock(Text("fgh"))}));
    Destination(8);
    reader.CopyBlocks(out, in, 8);
    EXPECT_EQ(output, Text("abcdefgh"));
    EXPECT_EQ(in.Tell(), int64_t(input.size()));
    EXPECT_EQ(ProgressBreaks(log.progress, 8, 0, 4), "");
}

// Three of the 8 bytes arrive before the source ends, and they stay in the destination after the
// exception.
TEST_F(Loops, CopyBlocksEndsWithCode5WhenTheSourceRunsOut) {
    Source(Concat({StoredBlock(Text("abc")), Text("????????")}));
    Destination(8);
    EXPECT_EQ(ThrownCode([&] { reader.CopyBlocks(out, in, 8); }), 5u);
    EXPECT_EQ(out.Tell(), 3);
}

// The first block takes 8 + 32 = 40 bytes of the source. Calls for 12 and 20 bytes use it up
// exactly, so only the third call has to read on.
TEST_F(Loops, CopySolidKeepsTheRestOfTheBlockForTheNextCall) {
    Bytes block = Pattern(32, 4);
    Source(Concat({StoredBlock(block), StoredBlock(Text("next"))}));
    Destination(36);
    reader.CopySolid(&out, in, 12);
    EXPECT_EQ(in.Tell(), 40);  // the first block read
    EXPECT_EQ(out.Tell(), 12);
    reader.CopySolid(&out, in, 20);  // the rest of it: no block read
    EXPECT_EQ(in.Tell(), 40);
    reader.CopySolid(&out, in, 4);  // the next block
    EXPECT_EQ(in.Tell(), int64_t(input.size()));
    EXPECT_EQ(output, Concat({block, Text("next")}));
    EXPECT_EQ(ProgressBreaks(log.progress, 36, 0, 2), "");
}

// The skipped text is 14 bytes long. A null destination still moves the position inside the block,
// so the second call starts at "this".
TEST_F(Loops, CopySolidWithoutDestinationWritesNothing) {
    Source(StoredBlock(Text("skip me, then this")));
    Destination(4);
    reader.CopySolid(nullptr, in, 14);
    reader.CopySolid(&out, in, 4);
    EXPECT_EQ(output, Text("this"));
}

TEST_F(Loops, CopyStoredOfNothingReportsNothing) {
    Source(Text("abc"));
    Destination(0);
    reader.CopyStored(out, in, 0);
    EXPECT_EQ(in.Tell(), 0);
    EXPECT_TRUE(log.progress.empty());
}

Bytes StoredHeader(uint32_t blockSize) {
    Bytes out;
    Put32(out, kMagicStoredBlock);
    Put32(out, blockSize);
    return out;
}

// Makes a header of six 32-bit words, 24 bytes. The second word is the decoded size that SkipBlock
// returns, fixed at 16 here; the payload belonging to it is symbols + lzp bytes long.
Bytes FixedBlockHeader(uint32_t bwtLength, uint32_t primaryIndex, uint32_t symbols, uint32_t lzp) {
    Bytes out;
    for (uint32_t w : {kMagicFixedBlock, 16u, bwtLength, primaryIndex, symbols, lzp}) Put32(out, w);
    return out;
}

// In the wrapping case 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a sum of that width would pass for
// 16 bytes. A transform of length 4 has rows 0 to 3, which makes index 4 the first one out of
// range.
TEST_F(Loops, BlocksBreakingALimitThrowCode5) {
    struct Case {
        const char* what;
        Bytes block;
    } cases[] = {
        {"stored block over the output buffer", StoredHeader(kMaxBlockSize + 1)},
        {"streams over the block buffer", FixedBlockHeader(4, 0, kBlockBufferSize, 0)},
        {"stream lengths that wrap", FixedBlockHeader(4, 0, 0xFFFFFFF0, 0x20)},
        {"transform over its buffer", FixedBlockHeader(kMaxBwtLength + 1, 0, 4, 4)},
        {"primary index past the transform", FixedBlockHeader(4, 4, 4, 4)},
    };
    for (const Case& c : cases) {
        // The last two cases claim a payload of 4 + 4 bytes. The padding supplies it, so code 5
        // must come from the limit and not from a source that ran out.
        Bytes padded = Concat({c.block, Bytes(64, 0)});
        Source(padded);
        // No Destination call was made, so output is empty and the exception must come before any
        // byte is written to it.
        EXPECT_EQ(ThrownCode([&] { reader.ReadBlock(output.data(), in); }), 5u) << c.what;
        Source(padded);
        EXPECT_EQ(ThrownCode([&] { reader.SkipBlock(in); }), 5u) << c.what;
    }
}

TEST_F(Loops, UnrecognisedMagicReadsAsNothingButCannotBeSkipped) {
    Bytes block = Concat({Text("GCF3"), Bytes{4, 0, 0, 0}, Text("abcd")});
    Source(block);
    Destination(kOutputBufferSize);
    // Only the 8-byte header is consumed, so a further read would start at the payload "abcd".
    EXPECT_EQ(reader.ReadBlock(output.data(), in), 0u);
    EXPECT_EQ(in.Tell(), 8);
    Source(block);
    EXPECT_EQ(ThrownCode([&] { reader.SkipBlock(in); }), 5u);
}

TEST_F(Loops, SkipBlockSeeksOverThePayload) {
    Source(Concat(
        {StoredBlock(Text("payload")), FixedBlockHeader(4, 1, 3, 2), Bytes(5, 0), Text("!")}));
    // The return value is the block's decoded size, while the stream moves by header and payload:
    // 8 + 7 here, 24 + 3 + 2 for the next block.
    EXPECT_EQ(reader.SkipBlock(in), 7u);
    EXPECT_EQ(in.Tell(), 15);
    EXPECT_EQ(reader.SkipBlock(in), 16u);
    EXPECT_EQ(in.Tell(), 15 + 24 + 5);
    Source(Concat({StoredHeader(16), Bytes(4, 0)}));  // the payload is not there
    EXPECT_EQ(ThrownCode([&] { reader.SkipBlock(in); }), 5u);
}

}  // namespace
}  // namespace duv::test
