// Archives of every variant and option made by GcaWriter, read back through
// GcaArchive: every member listed with its name and size and extracted
// unchanged.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "archive_test_support.h"

namespace duv::test {
namespace {

constexpr uint32_t kSmallBlock = 4096;

// Names in both length forms and the awkward cases of each; sizes of 0, of
// exactly one block, of several blocks, compressible and not.
std::vector<WriterMember> MixedMembers() {
    std::vector<WriterMember> m;
    m.push_back(Member("readme.txt", TextBytes(3 * kSmallBlock + 123, 1), 7, 8, 9));
    m.push_back(Member("", TextBytes(700, 2)));  // empty name
    m.push_back(
        Member("\x01"
               "ctl",
               {}));                                                  // starts below 0x20, size 0
    m.push_back(Member(ByteString(300, 'L'), RandomBytes(5000, 3)));  // 16-bit length
    // Shift-JIS with 0x5C second bytes: the backslash is part of a character.
    m.push_back(Member("\x95\x5C\x8E\xA6\\\x83\x5C\x83\x74\x83\x67.bin",
                       RandomBytes(kSmallBlock, 4), 0xFFFFFFFF, 0, 0x80000000));
    m.push_back(Member("z", {0x5A}));
    m.push_back(Member(ByteString(255, 'a'), TextBytes(3, 5)));           // longest one-byte form
    m.push_back(Member(" " + ByteString(255, 'b'), TextBytes(9000, 6)));  // 256: 16-bit form
    m.push_back(Member("\x1F", {}));
    return m;
}

struct HeaderCase {
    const char* label;
    bool compress, checksum, encipher;
};

const HeaderCase kHeaderCases[] = {
    {"Plain", false, false, false},          {"Crc", false, true, false},
    {"Packed", true, false, false},          {"PackedCrc", true, true, false},
    {"Enciphered", false, false, true},      {"EncipheredCrc", false, true, true},
    {"PackedEnciphered", true, false, true}, {"All", true, true, true},
};

struct VariantCase {
    const char* label;
    ArchiveVariant variant;
    bool solid;
    char letter;
};

const VariantCase kVariantCases[] = {
    {"Gca0", ArchiveVariant::Gca0, false, '0'},
    {"Gca1", ArchiveVariant::Gca1, true, '1'},
    {"Gca3", ArchiveVariant::Gca3, false, '3'},
    {"Gca3Solid", ArchiveVariant::Gca3, true, '3'},
};

// variant, forward, header case, coded data, encrypted data
using Combination = std::tuple<int, bool, int, bool, bool>;

WriterOptions OptionsFor(const Combination& c) {
    const auto& [variant, forward, header, coded, encrypted] = c;
    WriterOptions o;
    o.variant = kVariantCases[variant].variant;
    o.solid =
        kVariantCases[variant].variant == ArchiveVariant::Gca3 && kVariantCases[variant].solid;
    o.forward = forward;
    o.compressHeader = kHeaderCases[header].compress;
    o.checksumHeader = kHeaderCases[header].checksum;
    o.encipherHeader = kHeaderCases[header].encipher;
    o.compressData = coded;
    o.encryptData = encrypted;
    o.passphrase = forward ? "\x93\xFA\x96\x7B pass" : "";  // empty: the default passphrase
    o.blockSize = kSmallBlock;
    return o;
}

class ArchiveRoundTrip : public ::testing::TestWithParam<Combination> {};

TEST_P(ArchiveRoundTrip, ListsAndExtractsEveryMember) {
    const WriterOptions options = OptionsFor(GetParam());
    const VariantCase& variant = kVariantCases[std::get<0>(GetParam())];
    const auto members = MixedMembers();

    ScratchDir dir;
    const std::string path = dir.File("a.gca");
    std::string error;
    ASSERT_TRUE(GcaWriter(options).Write(path, members, &error)) << error;
    // The file path (data spooled or streamed, header patched) and the memory
    // path make the same bytes.
    EXPECT_TRUE(ReadFile(path) == GcaWriter(options).WriteToMemory(members));

    const ReadBack got = ReadArchive(path, {true, options.passphrase, true});
    ExpectMembers(got, members);
    EXPECT_EQ(got.header.variant, variant.letter);
    EXPECT_EQ(got.header.forwarded, options.forward);
    EXPECT_EQ(got.solid, variant.solid ? 1 : 0);
    EXPECT_EQ(got.encrypted, options.encryptData ? 1 : 0);
    EXPECT_EQ(got.checksummed, 1);
    if (!variant.solid) {
        EXPECT_EQ(got.compressed, options.compressData ? 1 : 0);
    }
    if (options.forward || options.variant == ArchiveVariant::Gca3) {
        EXPECT_EQ(got.dataAreaStart, kForwardedDataStart);
    }
    EXPECT_EQ(got.Saw(kMsgBuildSolidIndex), variant.solid);

    if (variant.solid) {
        // Without a handler the index question is refused: members with data
        // do not extract, empty ones still do.
        const ReadBack refused = ReadArchive(path, {true, options.passphrase, false});
        ASSERT_TRUE(refused.opened);
        for (size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(refused.extracted[i], members[i].data.empty() ? 1 : 0) << i;
        }
    }
}

std::string CombinationName(const ::testing::TestParamInfo<Combination>& info) {
    const auto& [variant, forward, header, coded, encrypted] = info.param;
    return std::string(kVariantCases[variant].label) + (forward ? "Forward" : "Direct") +
           kHeaderCases[header].label + (coded ? "Coded" : "Stored") +
           (encrypted ? "Encrypted" : "Clear");
}

// Every combination a writer accepts: a "GCA3" archive with data always
// stands behind a forwarding header.
std::vector<Combination> AllCombinations() {
    std::vector<Combination> all;
    for (int variant = 0; variant < 4; ++variant) {
        for (bool forward : {false, true}) {
            if (kVariantCases[variant].variant == ArchiveVariant::Gca3 && !forward) continue;
            for (int header = 0; header < 8; ++header) {
                for (bool coded : {false, true}) {
                    for (bool encrypted : {false, true}) {
                        all.emplace_back(variant, forward, header, coded, encrypted);
                    }
                }
            }
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ArchiveRoundTrip, ::testing::ValuesIn(AllCombinations()),
                         CombinationName);

// The reader must be given the passphrase that enciphered the header, and a
// header enciphered under the default passphrase still needs the caller's
// consent to use it.
TEST(ArchivePassphrase, EncipheredHeaderNeedsTheRightPassphrase) {
    const auto members = MixedMembers();
    for (ArchiveVariant v : {ArchiveVariant::Gca0, ArchiveVariant::Gca3}) {
        ScratchDir dir;
        WriterOptions o;
        o.variant = v;
        o.forward = v == ArchiveVariant::Gca3;
        o.encipherHeader = true;
        o.encryptData = true;
        o.passphrase = "right";
        o.blockSize = kSmallBlock;
        const std::string path = dir.File("p.gca");
        ASSERT_TRUE(GcaWriter(o).Write(path, members, nullptr));

        const ReadBack wrong = ReadArchive(path, {true, "wrong", true});
        EXPECT_FALSE(wrong.opened);
        EXPECT_TRUE(wrong.Saw(kMsgWrongPassphrase));
        const ReadBack none = ReadArchive(path, {false, "", true});
        EXPECT_FALSE(none.opened);
        EXPECT_TRUE(none.Saw(kMsgNeedPassphrase));
        ExpectMembers(ReadArchive(path, {true, "right", true}), members);
    }
}

// Encrypted member data deciphered under another passphrase decode to other
// bytes (or fail to decode): the data key really is the passphrase.
TEST(ArchivePassphrase, MemberDataFollowThePassphrase) {
    const std::vector<WriterMember> members = {Member("m", RandomBytes(2000, 9))};
    ScratchDir dir;
    WriterOptions o;
    o.compressData = false;
    o.encryptData = true;
    o.passphrase = "one";
    const std::string path = dir.File("d.gca");
    ASSERT_TRUE(GcaWriter(o).Write(path, members, nullptr));
    const ReadBack other = ReadArchive(path, {true, "two", true});
    ASSERT_TRUE(other.opened);  // the header is not enciphered
    EXPECT_FALSE(other.data[0] == members[0].data);
    EXPECT_TRUE(other.Saw(kMsgMemberCrc));
    ExpectMembers(ReadArchive(path, {true, "one", true}), members);
}

// Solid blocks hold exactly blockSize bytes, so members start where the
// running byte count says: a member may start inside a block, span blocks, or
// start exactly at a block boundary.
TEST(ArchiveSolid, MembersStartWhereTheBlocksSay) {
    constexpr uint32_t kBlock = 0x1000;
    const std::vector<WriterMember> members = {
        Member("first", TextBytes(0x1800, 11)),  // blocks 0 and 1
        Member("second", TextBytes(0x800, 12)),  // block 1 at 0x800, ends with it
        Member("empty", {}), Member("third", RandomBytes(0x2345, 13)),  // starts block 2
    };
    for (bool encrypted : {false, true}) {
        for (bool coded : {false, true}) {
            ScratchDir dir;
            WriterOptions o;
            o.variant = ArchiveVariant::Gca1;
            o.blockSize = kBlock;
            o.compressData = coded;
            o.encryptData = encrypted;
            const std::string path = dir.File("s.gca");
            ASSERT_TRUE(GcaWriter(o).Write(path, members, nullptr));
            ExpectMembers(ReadArchive(path), members);

            auto reader = std::make_unique<GcaArchive>();
            reader->SetMessageHandler([](uint32_t code, ByteString, GcaArchive*) {
                return code == kMsgBuildSolidIndex ? 0 : -1;
            });
            reader->AllocateBuffers();
            reader->SetPath(path);
            ASSERT_EQ(reader->OpenArchive(), 1);
            ASSERT_EQ(reader->BuildSolidIndex(), 1);
            EXPECT_EQ(reader->GetSolidBlockCount(), 5u);  // 0x4345 bytes in blocks of 0x1000
            const uint32_t ordinal[] = {0, 1, 0, 2};
            const uint32_t offset[] = {0, 0x800, 0, 0};
            for (int i : {0, 1, 3}) {
                EXPECT_EQ(reader->GetMemberBlockOrdinal(i), ordinal[i]) << i;
                EXPECT_EQ(reader->GetMemberOffsetInBlock(i), offset[i]) << i;
            }
        }
    }
}

// GCA0/GCA1 entry flags carry the data options to the reader, one setting for
// every member.
TEST(ArchiveEdges, EntryFlagsFollowTheOptions) {
    const auto members = MixedMembers();
    for (int bits = 0; bits < 8; ++bits) {
        WriterOptions o;
        o.compressData = bits & 1;
        o.checksumData = bits & 2;
        o.encryptData = bits & 4;
        o.blockSize = kSmallBlock;
        ScratchDir dir;
        const std::string path = dir.File("f.gca");
        ASSERT_TRUE(GcaWriter(o).Write(path, members, nullptr));
        const ReadBack got = ReadArchive(path);
        ExpectMembers(got, members);
        EXPECT_EQ(got.compressed, o.compressData ? 1 : 0) << bits;
        EXPECT_EQ(got.checksummed, o.checksumData ? 1 : 0) << bits;
        EXPECT_EQ(got.encrypted, o.encryptData ? 1 : 0) << bits;
    }
}

// The stepwise API makes the same archive, and a record changed between the
// steps reaches the reader: a wrong CRC is reported while the bytes still
// extract.
TEST(ArchiveParts, StepsMakeTheSameArchiveAndCarryChanges) {
    const auto members = MixedMembers();
    for (ArchiveVariant v : {ArchiveVariant::Gca0, ArchiveVariant::Gca1, ArchiveVariant::Gca3}) {
        WriterOptions o;
        o.variant = v;
        o.forward = v != ArchiveVariant::Gca0;
        o.compressHeader = true;
        o.encryptData = true;
        o.blockSize = kSmallBlock;
        GcaWriter writer(o);
        GcaWriter::Parts parts = writer.WriteParts(members);
        EXPECT_TRUE(writer.Assemble(writer.BuildHeader(parts), parts.data) ==
                    writer.WriteToMemory(members));

        parts.records[0].crc ^= 1;
        ScratchDir dir;
        const std::string path = dir.File("c.gca");
        WriteFile(path, writer.Assemble(writer.BuildHeader(parts), parts.data));
        const ReadBack got = ReadArchive(path);
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(got.extracted[0], 1);
        EXPECT_TRUE(got.data[0] == members[0].data);
        EXPECT_TRUE(got.Saw(kMsgMemberCrc));
    }
}

// Archives with no members, and with only empty members.
TEST(ArchiveEdges, EmptyArchivesOpen) {
    const std::vector<std::vector<WriterMember>> sets = {
        {}, {Member("a", {}), Member("", {}), Member("\x02", {})}};
    for (const auto& members : sets) {
        for (const auto& variant : kVariantCases) {
            for (bool forward : {false, true}) {
                for (const auto& header : kHeaderCases) {
                    WriterOptions o;
                    o.variant = variant.variant;
                    o.solid = variant.variant == ArchiveVariant::Gca3 && variant.solid;
                    o.forward = forward;
                    o.compressHeader = header.compress;
                    o.checksumHeader = header.checksum;
                    o.encipherHeader = header.encipher;
                    o.encryptData = true;
                    ScratchDir dir;
                    const std::string path = dir.File("e.gca");
                    ASSERT_TRUE(GcaWriter(o).Write(path, members, nullptr));
                    SCOPED_TRACE(std::string(variant.label) + header.label +
                                 (forward ? " forward" : ""));
                    ExpectMembers(ReadArchive(path), members);
                }
            }
        }
    }
}

// A member larger than the largest block, at the default block size: two
// coded blocks, the first of exactly kMaxBwtLength bytes.
TEST(ArchiveEdges, DefaultBlockSizeSpansBlocks) {
    const std::vector<WriterMember> members = {
        Member("big.txt", TextBytes(kMaxBwtLength + 0x12345, 21)),
        Member("after", RandomBytes(100, 22))};
    for (ArchiveVariant v : {ArchiveVariant::Gca0, ArchiveVariant::Gca1}) {
        ScratchDir dir;
        WriterOptions o;
        o.variant = v;
        o.encryptData = true;
        const std::string path = dir.File("big.gca");
        ASSERT_TRUE(GcaWriter(o).Write(path, members, nullptr));
        ExpectMembers(ReadArchive(path), members);
    }
}

// The longest names each variant holds; compressed, their table takes
// several blocks.
TEST(ArchiveEdges, LongestNames) {
    struct Case {
        ArchiveVariant variant;
        size_t length;
    } cases[] = {{ArchiveVariant::Gca0, kMaxTwoByteNameLength},
                 {ArchiveVariant::Gca1, kMaxTwoByteNameLength},
                 {ArchiveVariant::Gca3, 0xFFFF}};
    for (const Case& c : cases) {
        const std::vector<WriterMember> members = {Member(ByteString(c.length, 'n'), {1, 2, 3}),
                                                   Member("\x10", {4})};
        for (bool compressHeader : {false, true}) {
            ScratchDir dir;
            WriterOptions o;
            o.variant = c.variant;
            o.forward = c.variant == ArchiveVariant::Gca3;
            o.compressHeader = compressHeader;
            o.blockSize = kSmallBlock;
            const std::string path = dir.File("n.gca");
            ASSERT_TRUE(GcaWriter(o).Write(path, members, nullptr));
            ExpectMembers(ReadArchive(path), members);
        }
    }
}

// What the format cannot hold is refused before anything is written.
TEST(ArchiveEdges, RefusesWhatTheFormatCannotHold) {
    struct Case {
        const char* label;
        ArchiveVariant variant;
        bool solid;
        bool forward;
        uint32_t blockSize;
        size_t nameLength;
    } cases[] = {
        {"name of 0x2000 bytes", ArchiveVariant::Gca0, false, false, kMaxBwtLength, 0x2000},
        {"GCA3 name of 0x10000 bytes", ArchiveVariant::Gca3, false, true, kMaxBwtLength, 0x10000},
        {"GCA3 data inside its header", ArchiveVariant::Gca3, false, false, kMaxBwtLength, 1},
        {"solid GCA0", ArchiveVariant::Gca0, true, false, kMaxBwtLength, 1},
        {"block size 0", ArchiveVariant::Gca0, false, false, 0, 1},
        {"block size too large", ArchiveVariant::Gca1, false, false, kMaxBwtLength + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriterOptions o;
        o.variant = c.variant;
        o.solid = c.solid;
        o.forward = c.forward;
        o.blockSize = c.blockSize;
        const std::vector<WriterMember> members = {Member(ByteString(c.nameLength, 'x'), {1})};
        EXPECT_THROW(GcaWriter(o).WriteToMemory(members), WriterError);
        ScratchDir dir;
        std::string error;
        EXPECT_FALSE(GcaWriter(o).Write(dir.File("r.gca"), members, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(dir.Listing().empty());
    }
}

}  // namespace
}  // namespace duv::test
