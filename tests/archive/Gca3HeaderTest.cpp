// The "GCA3" header: flags from the header, a CRC-32 that is always checked,
// enciphering from byte 16, EntryInfo-shaped records and 16-bit name lengths.
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "archive/ArchiveFormat.h"

namespace duv::test {
namespace {

using Codes = std::vector<uint32_t>;

// Both records stand first and both names follow. A name length is two bytes, low byte first: 05
// 00 takes the five letters and 00 00 gives an empty name. The four values of the first record all
// differ, so a field read from the wrong place shows.
Bytes TwoEntries() {
    return Concat({Gca3Record(0xC0FFEE, 0x123456789A, 0x10, 7), Gca3Record(2, 0, 0),
                   Bytes{0x05, 0x00, 'a', 'b', 'c', 'd', 'e'}, Bytes{0x00, 0x00}});
}

TEST(Gca3Header, FlagsComeFromTheHeader) {
    // Comparing the rows ties bits to flags: 0x10 alone gives compressed, 0x130 adds 0x100 and
    // 0x20 and gives all three, and 0xEC has 0x20 without 0x10 or 0x100 and gives encrypted alone.
    struct Case {
        uint32_t flags;
        int32_t compressed, encrypted, solid;
    } cases[] = {{0x130, 1, 1, 1}, {0x0, 0, 0, 0}, {0x10, 1, 0, 0}, {0xEC, 0, 1, 0}};
    for (const Case& c : cases) {
        // Entries cannot change the archive-wide flags of this variant.
        TempFile temp(
            Gca3Header(HeaderBlock{c.flags, 1, Concat({Gca3Record(7, 1, 1), LongName("x")})}));
        auto reader = MakeReader(temp.Path());
        ASSERT_EQ(reader->OpenArchive(), 1) << c.flags;
        EXPECT_EQ(reader->IsCompressed(), c.compressed) << c.flags;
        EXPECT_EQ(reader->IsEncrypted(), c.encrypted) << c.flags;
        EXPECT_EQ(reader->IsSolid(), c.solid) << c.flags;
        EXPECT_EQ(reader->IsChecksummed(), 1) << c.flags;
        EXPECT_EQ(reader->GetHeaderInfo().variant, '3');
        EXPECT_EQ(reader->GetHeaderInfo().headerFlags, c.flags);
    }
}

TEST(Gca3Header, RecordsAndNames) {
    TempFile temp(Gca3Header(HeaderBlock{0, 2, TwoEntries()}));
    auto reader = MakeReader(temp.Path());
    ASSERT_EQ(reader->OpenArchive(), 1);
    ASSERT_EQ(reader->GetEntryCount(), 2);
    EXPECT_EQ(reader->GetEntryName(0), "abcde");
    EXPECT_EQ(reader->GetEntryName(1), "");
    EntryInfo e = reader->GetEntryInfo(0);
    EXPECT_EQ(e.crc, 0xC0FFEEu);
    EXPECT_EQ(e.carried1, 7u);
    // This value needs more than 32 bits; a reader that kept the low 32 would return 0x3456789A.
    EXPECT_EQ(e.size, 0x123456789Aull);
    EXPECT_EQ(e.packedSize, 0x10ull);
}

TEST(Gca3Header, CrcIsAlwaysChecked) {
    // The flags are 0, so nothing in the header asks for the check, yet the mismatch is still
    // found.
    HeaderBlock block{0, 2, TwoEntries()};
    block.breakCrc = true;
    Bytes broken = Gca3Header(block);
    {
        TempFile temp(broken);
        GcaArchive reader;  // no handler
        reader.SetPath(temp.Path());
        EXPECT_EQ(reader.OpenArchive(), 0);
    }
    // A handler turns the refusal into a choice: its answer 0 lets the open go on, while the same
    // bytes without a handler fail.
    MessageLog log;
    TempFile temp(broken);
    auto reader = MakeReader(temp.Path(), &log);
    EXPECT_EQ(reader->OpenArchive(), 1);  // answered 0
    EXPECT_EQ(log.Codes(), Codes{kMsgHeaderCrc});
}

TEST(Gca3Header, EncipheredFromByte16) {
    HeaderBlock block{kGca3HeaderEnciphered | kGca3Solid, 2, TwoEntries()};
    block.passphrase = "key";
    Bytes file = Gca3Header(block);
    // The magic, the flags and the header size stay readable.
    EXPECT_EQ(file[0], 'G');
    // The flags are stored low byte first, so this byte shows the flag of the enciphered header
    // but not the solid flag, which lies above the low eight bits.
    EXPECT_EQ(file[4], uint8_t(kGca3HeaderEnciphered));
    {
        MessageLog log;
        TempFile temp(file);
        auto reader = MakeReader(temp.Path(), &log);
        reader->SetUsePassphrase(1);
        reader->SetPassphrase("key");
        ASSERT_EQ(reader->OpenArchive(), 1);
        EXPECT_TRUE(log.messages.empty());
        EXPECT_EQ(reader->GetEntryCount(), 2);
        EXPECT_EQ(reader->GetEntryName(0), "abcde");
        EXPECT_EQ(reader->IsSolid(), 1);
    }
    struct Case {
        bool usePassphrase;
        const char* passphrase;
        Codes codes;
    } refusals[] = {
        {false, "key", {kMsgNeedPassphrase}},
        {true, "other", {kMsgWrongPassphrase}},
    };
    for (const Case& c : refusals) {
        MessageLog log;
        // The answer -1 gives up, so the open fails after one message, and the logged code tells
        // which of the two reasons it was.
        log.defaultAnswer = -1;
        TempFile temp(file);
        auto reader = MakeReader(temp.Path(), &log);
        reader->SetUsePassphrase(c.usePassphrase ? 1 : 0);
        reader->SetPassphrase(c.passphrase);
        EXPECT_EQ(reader->OpenArchive(), 0) << c.passphrase;
        EXPECT_EQ(log.Codes(), c.codes) << c.passphrase;
    }
}

TEST(Gca3Header, SmallestHeaders) {
    Bytes header32 = Gca3Header(HeaderBlock{});
    ASSERT_EQ(header32.size(), 32u);
    Bytes header31 = header32;
    // The header size begins at byte 8, low byte first, so this store turns 32 into 31. The file
    // keeps its 32 bytes; what is refused is the declared size.
    header31[8] = 31;
    {
        TempFile temp(header31);
        auto reader = MakeReader(temp.Path());
        EXPECT_EQ(reader->OpenArchive(), 0);
    }
    TempFile temp(header32);
    auto reader = MakeReader(temp.Path());
    ASSERT_EQ(reader->OpenArchive(), 1);
    EXPECT_EQ(reader->GetEntryCount(), 0);
}

TEST(Gca3Header, DataAreaStartsAt16WhereverTheHeaderIs) {
    Bytes header = Gca3Header(HeaderBlock{0, 2, TwoEntries()});
    Bytes data(0x10, 0xAA);
    // The forward header takes 16 bytes and names the position of the real one: 16 + 0x10 = 32,
    // just past the data.
    Bytes forwarded = Concat({ForwardHeader(16 + data.size()), data, header});
    for (const Bytes& file : {header, forwarded}) {
        TempFile temp(file);
        auto reader = MakeReader(temp.Path());
        ASSERT_EQ(reader->OpenArchive(), 1);
        EXPECT_EQ(reader->GetDataAreaStart(), 16u);
        EXPECT_EQ(reader->GetHeaderInfo().headerSize, header.size());
    }
}

TEST(Gca3Header, CompressedTableStartsAfterTheSpareWord) {
    Bytes table = TwoEntries();
    Bytes packed;
    // The packed table opens with its decoded size, then the skipped word, then the block, so the
    // block starts at byte 8 of the table area.
    Put32(packed, uint32_t(table.size()));
    Put32(packed, 0xDEADBEEF);  // not read
    packed = Concat({packed, StoredBlock(table)});
    TempFile temp(Gca3Header(HeaderBlock{kGca3HeaderCompressed, 2, packed}));
    auto reader = MakeReader(temp.Path());
    ASSERT_EQ(reader->OpenArchive(), 1);
    EXPECT_EQ(reader->GetEntryName(0), "abcde");
    EXPECT_EQ(reader->GetEntrySize(0), 0x123456789Aull);
}

}  // namespace
}  // namespace duv::test
