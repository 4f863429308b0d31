// Coded blocks ("GCF1", "GCF2") through the reader: block reading and
// decoding, skipping with the key stream kept in step, a coded entry table,
// and the progress reported from inside a block.
#include <gtest/gtest.h>

#include <algorithm>

#include "ArchiveFixtures.h"
#include "archive/ArchiveFormat.h"
#include "codec/BlockFormat.h"
#include "writer/BlockEncoder.h"

namespace duv::test {
namespace {

// Text-like bytes that the coder shrinks (repeats for the LZP stage too).
Bytes Compressible(size_t length, uint32_t seed) {
    static const char* words[] = {"archive ", "member ", "block ", "stream ", "cipher ", "index "};
    Bytes out;
    // The extra byte keeps the noise from being empty, which the modulo below relies on.
    Bytes noise = Pattern(length / 8 + 1, seed);
    for (size_t i = 0; out.size() < length; ++i) {
        PutText(out, words[noise[i % noise.size()] % 6]);
        if (i % 97 == 0) out.push_back(noise[i % noise.size()]);
    }
    out.resize(length);
    return out;
}

// blockSize counts plain bytes, so 0xE100 bytes at 0x4000 give three full blocks and one of
// 0x2100.
Bytes CodedBlocks(const Bytes& data, uint32_t parameterWord, uint32_t blockSize) {
    BlockEncoderOptions options;
    options.parameterWord = parameterWord;
    options.forceCoded = true;
    BlockEncoder encoder(options);
    Bytes out;
    encoder.EncodeBlocks(data.data(), data.size(), out, blockSize);
    return out;
}

// Walks the blocks by their header lengths, so it needs plain bytes and must run before Encipher.
// A stored block has an 8-byte header and one length; the coded forms have 24 or 28 bytes and two
// lengths, at offsets 16 and 20. Any magic other than the first two is taken as the 28-byte form.
std::vector<uint32_t> BlockMagics(const Bytes& blocks) {
    std::vector<uint32_t> magics;
    for (size_t at = 0; at + 8 <= blocks.size();) {
        uint32_t magic = blocks[at] | blocks[at + 1] << 8 | blocks[at + 2] << 16 |
                         uint32_t(blocks[at + 3]) << 24;
        magics.push_back(magic);
        auto word = [&](size_t o) {
            return uint32_t(blocks[at + o] | blocks[at + o + 1] << 8 | blocks[at + o + 2] << 16 |
                            uint32_t(blocks[at + o + 3]) << 24);
        };
        if (magic == kMagicStoredBlock)
            at += 8 + word(4);
        else if (magic == kMagicFixedBlock)
            at += 24 + word(16) + word(20);
        else
            at += 28 + word(16) + word(20);
    }
    return magics;
}

struct SolidCase {
    const char* what;
    uint32_t parameterWord;
};

class CodedSolid : public ::testing::TestWithParam<SolidCase> {};

TEST_P(CodedSolid, SkippingAndDecodingAgreeOnTheKeyStream) {
    // Three members over blocks of 0x4000 bytes: the second starts inside the
    // second block, the third two blocks further on.
    std::vector<Bytes> data = {Compressible(0x5000, 1), Compressible(0x6000, 2),
                               Compressible(0x3100, 3)};
    Bytes all = Concat({data[0], data[1], data[2]});
    Bytes area = CodedBlocks(all, GetParam().parameterWord, 0x4000);
    auto magics = BlockMagics(area);
    ASSERT_EQ(magics.size(), 4u);
    EXPECT_EQ(std::count(magics.begin(), magics.end(), kMagicStoredBlock), 0);
    // One key stream runs over the whole area, block headers included, so a reader that skips a
    // block must still advance the stream by that block's full length.
    Encipher(area, "solid");
    Bytes records, names;
    for (size_t i = 0; i < data.size(); ++i) {
        // The packed size stays 0 because the members share blocks and have no packed extent of
        // their own.
        records = Concat({records, Record(kEntryChecksummed | kEntryEncrypted, Crc(data[i]), 0,
                                          uint32_t(data[i].size()))});
        names = Concat({names, ShortName("member" + std::to_string(i))});
    }
    Bytes file = Concat({FixedHeader('1', HeaderBlock{0, 3, Concat({records, names})}), area});
    TempFile temp(file);
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    reader->SetPassphrase("solid");
    // Starting with the last member forces a skip over earlier blocks, the next two go backwards,
    // and the final 2 jumps forward again after other members were read.
    for (int32_t i : {2, 1, 0, 2}) {
        Bytes out(data[i].size());
        log.messages.clear();
        ASSERT_EQ(reader->ExtractToBuffer(i, out.data()), 1) << i;
        EXPECT_TRUE(out == data[i]) << i;
        auto codes = log.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kMsgMemberCrc), 0) << i;
    }
    // Member 1 starts at 0x5000, which is 0x1000 into the block at 0x4000. Member 2 starts at
    // 0x5000 + 0x6000 = 0xB000, which is 0x3000 into the block at 0x8000.
    EXPECT_EQ(reader->GetMemberOffsetInBlock(1), 0x1000u);
    EXPECT_EQ(reader->GetMemberOffsetInBlock(2), 0x3000u);
    EXPECT_EQ(reader->GetSolidBlockCount(), 4u);
}

// The test names use the index because the descriptions contain spaces, which GoogleTest does not
// accept in names.
INSTANTIATE_TEST_SUITE_P(Words, CodedSolid,
                         ::testing::Values(SolidCase{"fixed settings", kFixedParameterWord},
                                           SolidCase{"mixed models", kDefaultParameterWord},
                                           SolidCase{"position XOR", 0x91005600}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(CodedBlocks, OrdinaryMemberReportsProgressFromInsideItsBlocks) {
    Bytes data = Compressible(0x30000, 7);
    // This makes two blocks, of 0x20000 and 0x10000 plain bytes.
    Bytes blocks = CodedBlocks(data, kDefaultParameterWord, 0x20000);
    Bytes table = Concat({Record(kEntryCompressed | kEntryChecksummed, Crc(data),
                                 uint32_t(blocks.size()), uint32_t(data.size())),
                          ShortName("big")});
    TempFile temp(Concat({FixedHeader('0', HeaderBlock{0, 1, table}), blocks}));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(data.size());
    ASSERT_EQ(reader->ExtractToBuffer(0, out.data()), 1);
    EXPECT_TRUE(out == data);
    ASSERT_GT(log.progress.size(), 4u);  // reports within both blocks, then one after each
    for (size_t i = 1; i < log.progress.size(); ++i) {
        // Equal neighbours are allowed; progress may stand still but not go back.
        EXPECT_LE(log.progress[i - 1].first, log.progress[i].first) << i;
        EXPECT_EQ(log.progress[i].second, data.size());
    }
    EXPECT_EQ(log.progress.back().first, data.size());
}

TEST(CodedBlocks, CodedEntryTable) {
    Bytes records, names;
    for (int i = 0; i < 300; ++i) {
        // The index serves as the CRC, a marker that shows below whether each record kept its
        // place.
        records = Concat({records, Record(kEntryChecksummed, uint32_t(i), 0, 0)});
        names = Concat({names, ShortName("folder/entry_" + std::to_string(i) + ".dat")});
    }
    Bytes table = Concat({records, names});
    Bytes packed;
    // The plain table size goes ahead of the coded blocks. Here 300 records of 32 bytes and 6190
    // bytes of names make 15790, which takes four blocks of 0x1000.
    Put32(packed, uint32_t(table.size()));
    packed = Concat({packed, CodedBlocks(table, kDefaultParameterWord, 0x1000)});
    ASSERT_LT(packed.size(), table.size());
    // The trailer is added after the packed table and the cipher covers both, so the CRC is over
    // the packed form. No passphrase is set, so the key comes from the default one.
    HeaderBlock block{kHeaderCompressed | kHeaderChecksummed | kHeaderEnciphered, 300, packed};
    TempFile temp(FixedHeader('0', block));
    auto reader = MakeReader(temp.Path());
    reader->SetUsePassphrase(1);
    ASSERT_EQ(reader->OpenArchive(), 1);
    ASSERT_EQ(reader->GetEntryCount(), 300);
    // Names have no fixed width, so the last one comes out right only if the 299 lengths before it
    // were followed correctly.
    EXPECT_EQ(reader->GetEntryName(299), "folder/entry_299.dat");
    EXPECT_EQ(reader->GetEntryInfo(123).crc, 123u);
}

}  // namespace
}  // namespace duv::test
