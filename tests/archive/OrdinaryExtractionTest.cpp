// Extracting members of ordinary (not solid) archives: stored and block data,
// per-member keys, the CRC-32 check, and the failures of damaged data and
// destinations that are too small.
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "archive/ArchiveFormat.h"
#include "stream/GflException.h"
#include "stream/MemoryStream.h"

namespace duv::test {
namespace {

using Codes = std::vector<uint32_t>;

// One archive entry before packing. The name does more than label it, since MemberData also mixes
// it into the enciphering key.
struct Member {
    std::string name;
    Bytes data;
};

// How OrdinaryArchive lays out and packs its members. The defaults give a GCA0 archive with the
// header first and with checksummed, stored, unenciphered members, so a test names only what
// differs.
struct Layout {
    Layout() = default;
    Layout(char variant, bool forward, uint32_t entryFlags = kEntryChecksummed, bool blocks = false,
           bool encrypt = false, std::string passphrase = "")
        : variant(variant),
          forward(forward),
          entryFlags(entryFlags),
          blocks(blocks),
          encrypt(encrypt),
          passphrase(std::move(passphrase)) {}

    char variant = '0';  // '0' or '3'
    // Read for variant '0' only; a GCA3 archive is written with its data ahead of the header
    // whatever this says.
    bool forward = false;
    uint32_t entryFlags = kEntryChecksummed;  // GCA0 records; GCA3 takes the flags below
    bool blocks = false;                      // member data as stored blocks of 7 bytes
    bool encrypt = false;
    // Empty means kDefaultPassphrase, so a reader given an empty passphrase can still decipher the
    // members.
    std::string passphrase;
};

// Gives a member's bytes as they lie in the data area: first cut into blocks if asked, then
// enciphered as a whole.
Bytes MemberData(const Member& m, const Layout& layout) {
    Bytes packed;
    if (!layout.blocks) {
        packed = m.data;
    } else {
        // Sixteen bytes become blocks of 7, 7 and 2 bytes; an empty member becomes no block at
        // all.
        for (size_t at = 0; at < m.data.size(); at += 7) {
            size_t end = std::min(m.data.size(), at + 7);
            packed =
                Concat({packed, StoredBlock(Bytes(m.data.begin() + at, m.data.begin() + end))});
        }
    }
    // Enciphering comes after the blocks are built, so their headers are enciphered too. The key
    // text ends in the member's name, which gives members of one archive different keys under the
    // same passphrase.
    if (layout.encrypt) {
        Encipher(packed,
                 (layout.passphrase.empty() ? kDefaultPassphrase : layout.passphrase) + m.name);
    }
    return packed;
}

// Builds a whole archive file in memory. Records, names and data grow in the same member order,
// and that order is what ties them together: no record is given an offset.
Bytes OrdinaryArchive(const std::vector<Member>& members, const Layout& layout) {
    Bytes records, names, data;
    for (const Member& m : members) {
        Bytes packed = MemberData(m, layout);
        // The packing bits are added to the caller's flags, so a GCA0 record agrees with what
        // MemberData did to the bytes.
        uint32_t flags = layout.entryFlags | (layout.blocks ? kEntryCompressed : 0) |
                         (layout.encrypt ? kEntryEncrypted : 0);
        if (layout.variant == '3') {
            // Gca3Record takes the unpacked size before the packed one, while Record below takes
            // them the other way round. Swapping them would go unnoticed for plain stored members,
            // whose two sizes are equal.
            records = Concat({records, Gca3Record(Crc(m.data), m.data.size(), packed.size())});
            names = Concat({names, LongName(m.name)});
        } else {
            records = Concat({records, Record(flags, Crc(m.data), uint32_t(packed.size()),
                                              uint32_t(m.data.size()))});
            names = Concat({names, ShortName(m.name)});
        }
        // A member starts where the packed sizes before it add up to: with kMembers stored
        // plainly, "gamma" lies 16 + 100 = 116 bytes into the data.
        data = Concat({data, packed});
    }
    HeaderBlock block{kHeaderChecksummed, int32_t(members.size()), Concat({records, names})};
    // GCA3 states compression and encryption once for the archive, in the header flags. The
    // assignment replaces kHeaderChecksummed, so these archives do not carry that flag.
    if (layout.variant == '3') {
        block.flags =
            (layout.blocks ? kGca3DataCompressed : 0) | (layout.encrypt ? kGca3DataEncrypted : 0);
        return Concat({ForwardHeader(16 + data.size()), data, Gca3Header(block)});
    }
    // The forward header comes first and is given 16 plus the data size, 137 for the 121 stored
    // bytes of kMembers; the real header follows the data.
    if (layout.forward) {
        return Concat({ForwardHeader(16 + data.size()), data, FixedHeader('0', block)});
    }
    return Concat({FixedHeader('0', block), data});
}

// Sizes 16, 100 and 5: in blocks of 7 these make 3, 15 and 1 blocks, each member ending in a
// partial one.
const std::vector<Member> kMembers = {
    {"alpha.txt", Text("the first member")},
    {"beta.bin", Pattern(100, 2)},
    {"gamma", Text("third")},
};

// Calls ExtractMember directly, so that a failure arrives as an exception whose code can be
// compared. The callers open the archive first, because the entry name is looked up here.
uint32_t ExtractionCode(GcaArchive& reader, Stream& out, int32_t index) {
    return ThrownCode([&] { reader.ExtractMember(out, index, reader.GetEntryName(index)); });
}

TEST(OrdinaryExtraction, EveryLayoutGivesTheMembersBack) {
    struct Case {
        const char* what;
        Layout layout;
        std::string readerPassphrase;
    } cases[] = {
        {"stored", {}, ""},
        {"forwarded", {'0', true}, ""},
        {"blocks", {'0', false, kEntryChecksummed, true}, ""},
        {"encrypted, default passphrase", {'0', false, kEntryChecksummed, false, true}, ""},
        {"encrypted blocks, own passphrase",
         {'0', false, kEntryChecksummed, true, true, "pass"},
         "pass"},
        {"GCA3", {'3', true}, ""},
        {"GCA3 encrypted blocks", {'3', true, 0, true, true, "p3"}, "p3"},
    };
    for (const Case& c : cases) {
        TempFile temp(OrdinaryArchive(kMembers, c.layout));
        MessageLog log;
        auto reader = MakeReader(temp.Path(), &log);
        // An empty passphrase here has to match the archives enciphered under the default one.
        reader->SetPassphrase(c.readerPassphrase);
        ASSERT_EQ(reader->GetEntryCount(), 3) << c.what;
        // Last member first: each start is found from the packed sizes alone.
        for (int32_t i : {2, 0, 1}) {
            log.messages.clear();
            Bytes out(kMembers[i].data.size());
            ASSERT_EQ(reader->ExtractToBuffer(i, out.data()), 1) << c.what << " " << i;
            EXPECT_EQ(out, kMembers[i].data) << c.what << " " << i;
            EXPECT_EQ(log.Codes(), (Codes{kMsgExtractBegin, kMsgExtractEnd})) << c.what;
            EXPECT_EQ(log.messages[0].second, kMembers[i].name);
            // The members are taken in the order 2, 0, 1, so this holds only if the running CRC-32
            // starts afresh with each extraction.
            EXPECT_EQ(reader->GetRunningCrc(), Crc(kMembers[i].data)) << c.what;
        }
    }
}

TEST(OrdinaryExtraction, WrongPassphraseIsReportedByTheCrc) {
    // Stored data has no block structure that a wrong key could upset, so the member's CRC-32 is
    // the one thing left to show it. Extraction still returns 1.
    Layout layout{'0', false, kEntryChecksummed, false, true, "right"};
    TempFile temp(OrdinaryArchive(kMembers, layout));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    reader->SetPassphrase("wrong");
    Bytes out(kMembers[0].data.size());
    EXPECT_EQ(reader->ExtractToBuffer(0, out.data()), 1);
    EXPECT_EQ(log.Codes(), (Codes{kMsgExtractBegin, kMsgMemberCrc, kMsgExtractEnd}));
    EXPECT_EQ(log.messages[1].second, "alpha.txt");
}

TEST(OrdinaryExtraction, CrcMismatchKeepsTheBytesAndSucceeds) {
    Bytes file = OrdinaryArchive(kMembers, Layout{});
    file[16 + 4] ^= 0xFF;  // the first record's CRC-32 (the header CRC is not re-checked here)
    MessageLog log;
    // The changed byte also counts in the header's CRC-32, so opening reports that first; the
    // answer 0 lets the extraction go on.
    log.answers[kMsgHeaderCrc] = 0;
    TempFile temp(file);
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(kMembers[0].data.size());
    EXPECT_EQ(reader->ExtractToBuffer(0, out.data()), 1);
    EXPECT_EQ(out, kMembers[0].data);
    EXPECT_EQ(log.Codes(), (Codes{kMsgHeaderCrc, kMsgExtractBegin, kMsgMemberCrc, kMsgExtractEnd}));
}

TEST(OrdinaryExtraction, UncheckedArchiveComparesNoCrc) {
    // Only the member loses its checksum flag. The header keeps its own, which is why
    // kMsgHeaderCrc is still expected while kMsgMemberCrc is not.
    Bytes file = OrdinaryArchive(kMembers, Layout{'0', false, 0});
    file[16 + 4] ^= 0xFF;
    MessageLog log;
    log.answers[kMsgHeaderCrc] = 0;
    TempFile temp(file);
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(kMembers[0].data.size());
    EXPECT_EQ(reader->ExtractToBuffer(0, out.data()), 1);
    EXPECT_EQ(log.Codes(), (Codes{kMsgHeaderCrc, kMsgExtractBegin, kMsgExtractEnd}));
}

TEST(OrdinaryExtraction, AnswersToReportsDoNotStopIt) {
    TempFile temp(OrdinaryArchive(kMembers, Layout{}));
    MessageLog log;
    // The reports are answered with 1 here, not with the 0 that the tests above give to
    // kMsgHeaderCrc, and the member must still come out whole.
    log.defaultAnswer = 1;
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(kMembers[1].data.size());
    EXPECT_EQ(reader->ExtractToBuffer(1, out.data()), 1);
    EXPECT_EQ(out, kMembers[1].data);
}

TEST(OrdinaryExtraction, EmptyMemberReadsAndComparesNothing) {
    // The record claims a CRC-32 and data that are not there.
    Bytes table = Concat({Record(kEntryChecksummed, 0x12345678, 99, 0), ShortName("empty")});
    TempFile temp(FixedHeader('0', HeaderBlock{0, 1, table}));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    // A null destination will do because the record's unpacked size is 0, whatever its packed size
    // of 99 says.
    EXPECT_EQ(reader->ExtractToBuffer(0, nullptr), 1);
    EXPECT_EQ(log.Codes(), (Codes{kMsgExtractBegin, kMsgExtractEnd}));
}

TEST(OrdinaryExtraction, MemberOf4GiBIsRefusedBeforeAnyRead) {
    // 4,294,967,296 bytes, one more than 32 bits can hold. The shift is done on a uint64_t because
    // shifting a 32-bit int that far is undefined.
    Bytes table = Concat({Gca3Record(0, uint64_t{1} << 32, 1), LongName("huge")});
    TempFile temp(Gca3Header(HeaderBlock{0, 1, table}));  // no data area at all
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    uint8_t buffer[1];
    EXPECT_EQ(reader->ExtractToBuffer(0, buffer), 0);
    // The refusal takes the place of kMsgExtractEnd, so a refused member has a begin message
    // without an end.
    EXPECT_EQ(log.Codes(), (Codes{kMsgExtractBegin, kMsgMemberTooLarge}));
    EXPECT_EQ(log.messages[1].second, "huge");
}

TEST(OrdinaryExtraction, TruncatedDataThrowsCode5) {
    for (bool blocks : {false, true}) {
        Bytes file = OrdinaryArchive(kMembers, Layout{'0', false, kEntryChecksummed, blocks});
        // This works because the layout puts the header first: the file ends in "gamma" and the
        // table stays whole, so opening still succeeds.
        file.resize(file.size() - 1);  // the last member loses its last byte
        TempFile temp(file);
        auto reader = MakeReader(temp.Path());
        ASSERT_EQ(reader->OpenArchive(), 1);
        MemoryStream out;
        // Far more room than the 5 bytes of "gamma", so the failure can come only from the missing
        // input.
        Bytes buffer(64);
        out.Attach(buffer.data(), uint32_t(buffer.size()));
        EXPECT_EQ(ExtractionCode(*reader, out, 2), 5u) << blocks;
    }
}

TEST(OrdinaryExtraction, TooSmallDestinationThrowsCode6) {
    for (bool blocks : {false, true}) {
        TempFile temp(OrdinaryArchive(kMembers, Layout{'0', false, kEntryChecksummed, blocks}));
        auto reader = MakeReader(temp.Path());
        ASSERT_EQ(reader->OpenArchive(), 1);
        // 99 bytes for a member of 100. In blocks, fourteen fill 98 bytes and the last brings 2,
        // of which one fits.
        Bytes buffer(kMembers[1].data.size() - 1);
        MemoryStream out;
        out.Attach(buffer.data(), uint32_t(buffer.size()));
        EXPECT_EQ(ExtractionCode(*reader, out, 1), 6u) << blocks;
    }
}

TEST(OrdinaryExtraction, BlocksBeyondTheMemberSizeWriteOnlyTheMember) {
    // The record says 5 bytes, the block holds 8: a destination with room for
    // more must still get exactly the member's 5 bytes.
    Bytes data = StoredBlock(Text("12345678"));
    Bytes table = Concat({Record(kEntryCompressed, 0, uint32_t(data.size()), 5), ShortName("m")});
    TempFile temp(Concat({FixedHeader('0', HeaderBlock{0, 1, table}), data}));
    auto reader = MakeReader(temp.Path());
    ASSERT_EQ(reader->OpenArchive(), 1);
    // The dots mark what was not written: 11 of the 16 must be left after the member's 5 bytes.
    Bytes buffer(16, '.');
    MemoryStream out;
    out.Attach(buffer.data(), uint32_t(buffer.size()));
    EXPECT_EQ(ExtractionCode(*reader, out, 0), 6u);
    EXPECT_EQ(out.Tell(), 5);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "12345...........");
}

TEST(OrdinaryExtraction, UnrecognisedBlockMagicIsPassedOver) {
    Bytes payload = Text("payload");
    // The junk counts in the record's packed size but not in its CRC-32 or unpacked size, so the
    // extraction is right only if none of it reaches the output.
    Bytes data = Concat({Text("JUNKjunk"), StoredBlock(payload)});
    Bytes table = Concat({Record(kEntryCompressed | kEntryChecksummed, Crc(payload),
                                 uint32_t(data.size()), uint32_t(payload.size())),
                          ShortName("m")});
    TempFile temp(Concat({FixedHeader('0', HeaderBlock{0, 1, table}), data}));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(payload.size());
    EXPECT_EQ(reader->ExtractToBuffer(0, out.data()), 1);
    EXPECT_EQ(out, payload);
    EXPECT_EQ(log.Codes(), (Codes{kMsgExtractBegin, kMsgExtractEnd}));
}

TEST(OrdinaryExtraction, WithoutWorkBuffersNothingIsDecoded) {
    TempFile temp(OrdinaryArchive(kMembers, Layout{}));
    // Built directly and not through MakeReader, so it has no work buffers. Both ways of
    // extracting then return 0 without throwing, and the 0xEE fill shows that the destination was
    // left alone.
    GcaArchive reader;
    reader.SetPath(temp.Path());
    Bytes out(kMembers[0].data.size(), 0xEE);
    EXPECT_EQ(reader.ExtractToBuffer(0, out.data()), 0);
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
    MemoryStream stream;
    stream.Attach(out.data(), uint32_t(out.size()));
    EXPECT_EQ(reader.ExtractMember(stream, 0, "alpha.txt"), 0);
}

TEST(OrdinaryExtraction, StoredDataReportsProgressUpToItsSize) {
    std::vector<Member> big = {{"big", Pattern(0x250000, 9)}};
    TempFile temp(OrdinaryArchive(big, Layout{}));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    Bytes out(big[0].data.size());
    ASSERT_EQ(reader->ExtractToBuffer(0, out.data()), 1);
    EXPECT_TRUE(out == big[0].data);
    EXPECT_EQ(ProgressBreaks(log.progress, 0x250000, 0x250000, 3), "");
}

// A checksummed stored member into memory is copied and checksummed in one
// pass per chunk: the bytes and the running CRC-32 equal the member's, and a
// destination one byte short still gets the bytes that fit and code 6.
TEST(OrdinaryExtraction, StoredChunksIntoMemoryKeepBytesAndCrc) {
    // 1,060,921 bytes: an odd size above 1 MiB, so that the last chunk is a partial one.
    std::vector<Member> big = {{"big", Pattern(0x100000 + 12345, 11)}};
    TempFile temp(OrdinaryArchive(big, Layout{'0', false, kEntryChecksummed}));
    auto reader = MakeReader(temp.Path());
    ASSERT_EQ(reader->OpenArchive(), 1);
    Bytes out(big[0].data.size());
    ASSERT_EQ(reader->ExtractToBuffer(0, out.data()), 1);
    EXPECT_TRUE(out == big[0].data);
    EXPECT_EQ(reader->GetRunningCrc(), Crc(big[0].data));

    Bytes shortBuffer(big[0].data.size() - 1, 0);
    MemoryStream shortOut;
    shortOut.Attach(shortBuffer.data(), uint32_t(shortBuffer.size()));
    EXPECT_EQ(ExtractionCode(*reader, shortOut, 0), 6u);
    // The range compared is the short buffer's, so every byte that had room is checked, including
    // those from the chunk that did not fit, and the member's last byte is left out.
    EXPECT_TRUE(std::equal(shortBuffer.begin(), shortBuffer.end(), big[0].data.begin()));
}

}  // namespace
}  // namespace duv::test
