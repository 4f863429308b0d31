// A member whose second block copies through an LZP entry its first block
// left (the format allows it; this project's writer never does it): a seek
// into the second block must still give the sequential reader's bytes, so
// MemberReader decodes from the member's first block there.
#include <gtest/gtest.h>

#include <memory>

#include "ArchiveFixtures.h"
#include "LiteralBlocks.h"
#include "archive/ArchiveFormat.h"
#include "archive/MemberReader.h"
#include "codec/CodecStreams.h"
#include "stream/ByteSource.h"

namespace duv::test {
namespace {

TEST(DependentBlocks, ASeekIntoABlockThatNeedsAnOlderEntryDecodesFromTheStart) {
    // Block 0 decodes to "abc" (last column "cab", row 0) and leaves the
    // context "ab" pointing at position 2. Block 1 writes the literals "zab"
    // (last column "zab", row 2) and then a 64-byte match in context "ab",
    // which it never wrote itself: the copy comes from position 2 of block 1.
    Bytes data =
        Concat({LiteralBlock("cab", 0, 3, {{3, kNoMatch}}), LiteralBlock("zab", 2, 67, {{3, 0}})});
    Bytes expected = Text("abczab");
    expected.insert(expected.end(), 64, 'b');
    Bytes table = Concat({Record(kEntryCompressed | kEntryChecksummed, Crc(expected),
                                 uint32_t(data.size()), uint32_t(expected.size())),
                          ShortName("m")});
    Bytes file = Concat({FixedHeader('0', HeaderBlock{0, 1, table}), data});
    TempFile temp(file);
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    ASSERT_EQ(reader->OpenArchive(), 1);
    Bytes sequential(expected.size());
    ASSERT_EQ(reader->ExtractToBuffer(0, sequential.data()), 1);
    ASSERT_EQ(sequential, expected);

    auto source = std::make_shared<MemoryByteSource>(file.data(), file.size());
    MemberReader member(source, reader->Snapshot(), 0);
    Bytes piece(10);
    member.Seek(20);  // inside block 1, before block 0 was ever decoded
    ASSERT_EQ(member.Read(piece.data(), piece.size()), piece.size());
    EXPECT_EQ(piece, Bytes(expected.begin() + 20, expected.begin() + 30));
    member.Seek(0);
    Bytes all(expected.size());
    ASSERT_EQ(member.Read(all.data(), all.size()), all.size());
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(member.CrcChecked());
}

}  // namespace
}  // namespace duv::test
