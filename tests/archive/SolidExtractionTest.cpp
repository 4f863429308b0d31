// Solid archives: the members' bytes run through one sequence of blocks under
// one key stream, and a member is reached through the solid-block index. The
// blocks here are stored blocks (and coded-block headers that are only
// skipped), which is all the index logic sees.
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "CountingSource.h"
#include "archive/ArchiveFormat.h"
#include "codec/BlockFormat.h"
#include "stream/ByteSource.h"
#include "stream/GflException.h"

namespace duv::test {
namespace {

using Codes = std::vector<uint32_t>;

struct Member {
    std::string name;
    Bytes data;
};

std::vector<Member> MembersOfSizes(std::initializer_list<size_t> sizes) {
    std::vector<Member> members;
    uint32_t seed = 1;
    for (size_t size : sizes) {
        std::string name = "m";
        name += std::to_string(seed);
        members.push_back({name, Pattern(size, seed++)});
    }
    return members;
}

Bytes AllData(const std::vector<Member>& members) {
    Bytes all;
    for (const Member& m : members) all = Concat({all, m.data});
    return all;
}

Bytes StoredBlocks(const Bytes& all, size_t blockSize) {
    Bytes out;
    for (size_t at = 0; at < all.size(); at += blockSize) {
        size_t end = std::min(all.size(), at + blockSize);
        out = Concat({out, StoredBlock(Bytes(all.begin() + at, all.begin() + end))});
    }
    return out;
}

// "GCA1" directly followed by its data area, enciphered with the one solid key
// stream when encrypt is set.
Bytes SolidArchive(const std::vector<Member>& members, Bytes dataArea, bool encrypt = false,
                   const std::string& passphrase = "") {
    Bytes records, names;
    uint32_t flags = kEntryChecksummed | kEntryCompressed | (encrypt ? kEntryEncrypted : 0);
    for (const Member& m : members) {
        records = Concat({records, Record(flags, Crc(m.data), 0, uint32_t(m.data.size()))});
        names = Concat({names, ShortName(m.name)});
    }
    if (encrypt) Encipher(dataArea, passphrase.empty() ? kDefaultPassphrase : passphrase);
    HeaderBlock block{kHeaderChecksummed, int32_t(members.size()), Concat({records, names})};
    return Concat({FixedHeader('1', block), dataArea});
}

TEST(SolidExtraction, RefusedWithoutAHandlerWhileListingWorks) {
    auto members = MembersOfSizes({10, 0});
    TempFile temp(SolidArchive(members, StoredBlocks(AllData(members), 16)));
    GcaArchive reader;
    reader.AllocateBuffers();
    reader.SetPath(temp.Path());
    ASSERT_EQ(reader.GetEntryCount(), 2);
    EXPECT_EQ(reader.GetEntryName(0), "m1");
    Bytes out(10);
    EXPECT_EQ(reader.ExtractToBuffer(0, out.data()), 0);
    EXPECT_EQ(reader.IsIndexBuilt(), 0);
    EXPECT_EQ(reader.ExtractToBuffer(1, nullptr), 1);  // no data: no index needed

    MessageLog log;
    log.answers[kMsgBuildSolidIndex] = -1;
    log.Install(reader);
    EXPECT_EQ(reader.ExtractToBuffer(0, out.data()), 0);
    EXPECT_EQ(log.Codes(), (Codes{kMsgExtractBegin, kMsgBuildSolidIndex}));
}

TEST(SolidExtraction, IndexRecordsWhereEachMemberStarts) {
    // Blocks of 16 bytes (24 on disk): [0,16) [16,32) [32,48) [48,53).
    auto members = MembersOfSizes({24, 8, 0, 16, 5});
    Bytes file = SolidArchive(members, StoredBlocks(AllData(members), 16));
    TempFile temp(file);
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    ASSERT_EQ(reader->OpenArchive(), 1);
    ASSERT_EQ(reader->BuildSolidIndex(), 1);
    uint64_t start = reader->GetDataAreaStart();
    struct Expected {
        uint64_t blockOffset;
        uint32_t offsetInBlock;
    } expected[] = {
        {start, 0},       {start + 24, 8},
        {start + 24, 16},  // empty member: recorded where the stream stands, never used
        {start + 48, 0},   // starts exactly where a block ends: the next block at 0
        {start + 72, 0},
    };
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reader->GetMemberBlockOffset(i), expected[i].blockOffset) << i;
        EXPECT_EQ(reader->GetMemberOffsetInBlock(i), expected[i].offsetInBlock) << i;
    }
    EXPECT_EQ(reader->GetSolidBlockCount(), 4u);
    EXPECT_EQ(reader->GetSavedCipherCount(), 0u);  // plain data need no cipher copy
}

// Seven members that start mid-block, at a block's end and after an empty
// member, in 16-byte stored blocks of a solid archive, plain or enciphered,
// and a reader on it.
struct SevenMembers {
    std::vector<Member> members = MembersOfSizes({24, 8, 0, 16, 5, 40, 3});
    Bytes file;
    TempFile temp;
    MessageLog log;
    std::unique_ptr<GcaArchive> reader;

    explicit SevenMembers(bool encrypt)
        : file(SolidArchive(members, StoredBlocks(AllData(members), 16), encrypt,
                            encrypt ? "solid key" : "")),
          temp(file),
          reader(MakeReader(temp.Path(), &log)) {
        reader->SetPassphrase(encrypt ? "solid key" : "");
    }
};

TEST(SolidExtraction, MembersComeBackFromTheirBlocks) {
    for (bool encrypt : {false, true}) {
        SevenMembers archive(encrypt);
        auto& [members, file, temp, log, reader] = archive;
        ASSERT_EQ(reader->GetEntryCount(), 7);
        for (int32_t i : {6, 1, 0, 4, 3, 5, 2, 1}) {  // any order, one twice
            log.messages.clear();
            Bytes out(members[i].data.size());
            ASSERT_EQ(reader->ExtractToBuffer(i, out.data()), 1) << encrypt << " " << i;
            EXPECT_EQ(out, members[i].data) << encrypt << " " << i;
            // Only the member's own bytes enter the running CRC-32.
            EXPECT_EQ(reader->GetRunningCrc(), Crc(members[i].data)) << encrypt << " " << i;
            Codes codes = log.Codes();
            EXPECT_EQ(std::count(codes.begin(), codes.end(), kMsgMemberCrc), 0);
        }
        EXPECT_EQ(reader->IsIndexBuilt(), 1);
    }
}

TEST(SolidExtraction, MembersInTableOrderContinueTheDecodedBlock) {
    for (bool encrypt : {false, true}) {
        SevenMembers archive(encrypt);
        auto& [members, file, temp, log, reader] = archive;
        auto source = std::make_shared<CountingSource>(file);
        reader->SetSource(source);
        ASSERT_EQ(reader->GetEntryCount(), 7);
        const uint64_t dataArea = file.size() - reader->GetDataAreaStart();
        Bytes last(members[6].data.size());
        ASSERT_EQ(reader->ExtractToBuffer(6, last.data()), 1);  // the solid index is built
        for (int pass = 0; pass < 2; ++pass) {
            const uint64_t before = source->bytesRead;
            for (int32_t i = 0; i < 7; ++i) {
                Bytes out(members[i].data.size());
                ASSERT_EQ(reader->ExtractToBuffer(i, out.data()), 1) << encrypt << " " << i;
                EXPECT_EQ(out, members[i].data) << encrypt << " " << i;
                EXPECT_EQ(reader->GetRunningCrc(), Crc(members[i].data));
            }
            // After the first member nothing is passed over: decoding goes on
            // where the member before stopped, so the pass reads every block
            // once.
            EXPECT_EQ(source->bytesRead - before, dataArea) << encrypt << " pass " << pass;
        }
        // Out of order again: back through the index.
        Bytes out(members[3].data.size());
        ASSERT_EQ(reader->ExtractToBuffer(3, out.data()), 1);
        EXPECT_EQ(out, members[3].data);
        Codes codes = log.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kMsgMemberCrc), 0);
    }
}

// The archive's bytes, counting what is read of them.
TEST(SolidExtraction, LaterMembersOfTheDecodedBlockArePassedToNotDecodedAgain) {
    // 64 members of 4 bytes in one block; every other one is taken (as a
    // pattern or refused names between would), then one in the next block.
    std::vector<Member> members;
    for (uint32_t i = 0; i < 72; ++i)
        members.push_back({"m" + std::to_string(i), Pattern(4, i + 1)});
    for (bool encrypt : {false, true}) {
        auto source = std::make_shared<CountingSource>(
            SolidArchive(members, StoredBlocks(AllData(members), 256), encrypt));
        MessageLog log;
        GcaArchive reader;
        log.Install(reader);
        reader.AllocateBuffers();
        reader.SetSource(source);
        ASSERT_EQ(reader.GetEntryCount(), 72);
        Bytes out(4);
        ASSERT_EQ(reader.ExtractToBuffer(0, out.data()), 1);
        const uint64_t afterFirst = source->bytesRead;
        for (int32_t i = 2; i < 64; i += 2) {
            ASSERT_EQ(reader.ExtractToBuffer(i, out.data()), 1) << i;
            EXPECT_EQ(out, members[i].data) << encrypt << " " << i;
        }
        EXPECT_EQ(source->bytesRead, afterFirst) << "the block was read again";
        ASSERT_EQ(reader.ExtractToBuffer(66, out.data()), 1);  // the next block, by seeking
        EXPECT_EQ(out, members[66].data);
        ASSERT_EQ(reader.ExtractToBuffer(3, out.data()), 1);  // backwards, through the index
        EXPECT_EQ(out, members[3].data);
        Codes codes = log.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kMsgMemberCrc), 0);
    }
}

TEST(SolidExtraction, ProgressCountsThePassedOverBytes) {
    auto members = MembersOfSizes({24, 8});
    TempFile temp(SolidArchive(members, StoredBlocks(AllData(members), 16)));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(8);
    ASSERT_EQ(reader->ExtractToBuffer(1, out.data()), 1);
    EXPECT_EQ(out, members[1].data);
    // 8 passed over + 8 of the member, in one block of 16.
    EXPECT_EQ(ProgressBreaks(log.progress, 16, 16, 1), "");
}

TEST(SolidExtraction, EncipheredIndexKeepsCheckpointsNotOneCipherPerBlock) {
    // The first member runs through three blocks; the second starts in the
    // third, whose cipher state is run on from the one checkpoint at the
    // data area's start.
    auto members = MembersOfSizes({40, 8});
    Bytes area = StoredBlocks(AllData(members), 16);
    TempFile temp(SolidArchive(members, area, true));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(8);
    ASSERT_EQ(reader->ExtractToBuffer(1, out.data()), 1);
    EXPECT_EQ(out, members[1].data);
    EXPECT_EQ(reader->GetSolidBlockCount(), 3u);
    EXPECT_EQ(reader->GetSavedCipherCount(), 1u);
    EXPECT_EQ(reader->GetMemberOffsetInBlock(1), 8u);
}

TEST(SolidExtraction, OneByteBlocksCostNoCipherCopyEach) {
    // 4000 members of one byte, each in a stored block of its own (9 bytes of
    // file): the index holds one cipher copy per 256 KiB of enciphered data,
    // none for plain data, however many blocks members start in.
    std::vector<Member> members;
    for (uint32_t i = 0; i < 4000; ++i)
        members.push_back({"m" + std::to_string(i), Pattern(1, i + 1)});
    for (bool encrypt : {false, true}) {
        TempFile temp(SolidArchive(members, StoredBlocks(AllData(members), 1), encrypt));
        MessageLog log;
        auto reader = MakeReader(temp.Path(), &log);
        Bytes out(1);
        for (int32_t i : {3999, 0, 2000}) {
            ASSERT_EQ(reader->ExtractToBuffer(i, out.data()), 1) << i;
            EXPECT_EQ(out, members[i].data) << encrypt << " " << i;
        }
        EXPECT_EQ(reader->GetSolidBlockCount(), 4000u);
        EXPECT_EQ(reader->GetSavedCipherCount(), encrypt ? 1u : 0u);
    }
}

TEST(SolidExtraction, EmptyMembersOnlyGiveAnEmptyIndex) {
    auto members = MembersOfSizes({0, 0, 0});
    TempFile temp(SolidArchive(members, {}, true));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    ASSERT_EQ(reader->OpenArchive(), 1);
    EXPECT_EQ(reader->ExtractToBuffer(1, nullptr), 1);
    EXPECT_EQ(log.Codes(), (Codes{kMsgExtractBegin, kMsgExtractEnd}));
    EXPECT_EQ(reader->IsIndexBuilt(), 0);
    ASSERT_EQ(reader->BuildSolidIndex(), 1);
    EXPECT_EQ(reader->GetSolidBlockCount(), 0u);
    EXPECT_EQ(reader->GetSavedCipherCount(), 0u);
}

Bytes CodedBlockHeader(uint32_t magic, uint32_t blockSize, uint32_t streamBytes) {
    Bytes out;
    Put32(out, magic);
    Put32(out, blockSize);
    Put32(out, 4);                // bwtLength
    Put32(out, 0);                // primaryIndex
    Put32(out, streamBytes - 6);  // symbol stream
    Put32(out, 6);                // LZP stream
    if (magic == kMagicParamBlock) Put32(out, kFixedParameterWord);
    return Concat({out, Pattern(streamBytes, magic)});  // never decoded, only skipped
}

TEST(SolidExtraction, SkippedBlocksKeepTheKeyStreamInStep) {
    // Members 0 to 2 sit in a coded block, a parameter block and the largest
    // stored block; they are only skipped on the way to member 3.
    std::vector<Member> members = {{"coded", Bytes(10)},
                                   {"param", Bytes(12)},
                                   {"stored", Pattern(kMaxBlockSize, 5)},
                                   {"last", Text("after three skipped blocks")}};
    Bytes area = Concat({CodedBlockHeader(kMagicFixedBlock, 10, 13),
                         CodedBlockHeader(kMagicParamBlock, 12, 21), StoredBlock(members[2].data),
                         StoredBlock(members[3].data)});
    size_t lastBlock = area.size() - members[3].data.size() - 8;
    Bytes file = SolidArchive(members, area, true, "k");
    TempFile temp(file);
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    reader->SetPassphrase("k");
    Bytes out(members[3].data.size());
    ASSERT_EQ(reader->ExtractToBuffer(3, out.data()), 1);
    EXPECT_EQ(out, members[3].data);
    EXPECT_EQ(reader->GetMemberBlockOffset(3), reader->GetDataAreaStart() + lastBlock);
    Bytes big(members[2].data.size());
    ASSERT_EQ(reader->ExtractToBuffer(2, big.data()), 1);
    EXPECT_TRUE(big == members[2].data);
}

TEST(SolidExtraction, UnrecognisedBlockWhileIndexingThrowsCode5) {
    auto members = MembersOfSizes({8, 8});
    Bytes area =
        Concat({StoredBlock(members[0].data), Text("JUNKjunk"), StoredBlock(members[1].data)});
    TempFile temp(SolidArchive(members, area));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(8);
    EXPECT_EQ(ThrownCode([&] { reader->ExtractToBuffer(0, out.data()); }), 5u);
    EXPECT_EQ(reader->IsIndexBuilt(), 0);
}

TEST(SolidExtraction, TruncatedBlockSequenceThrowsCode5) {
    auto members = MembersOfSizes({8, 20});
    Bytes area = StoredBlocks(AllData(members), 16);
    area.resize(area.size() - 1);
    TempFile temp(SolidArchive(members, area));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(20);
    EXPECT_EQ(ThrownCode([&] { reader->ExtractToBuffer(1, out.data()); }), 5u);
}

}  // namespace
}  // namespace duv::test
