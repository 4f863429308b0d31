// The bytes the layout steps produce, checked against the format directly:
// name length forms, header fields, trailing words, CRC-32 coverage and the
// enciphered ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "crypto/GcaCipher.h"
#include "writer/ArchiveLayout.h"
#include "writer/WriterError.h"
#ifdef DUV_TEST_WITH_ZLIB
#include <zlib.h>
#else
#include "crypto/Crc32.h"
#endif

namespace duv {
namespace {

// With zlib the expected CRC comes from an independent implementation; otherwise the project's own
// Crc32 computes it, so the checks then cover which bytes are summed rather than the algorithm.
uint32_t ReferenceCrc(const uint8_t* p, size_t n) {
#ifdef DUV_TEST_WITH_ZLIB
    return uint32_t(crc32(0, p, uInt(n)));
#else
    return Crc32().Compute(p, uint32_t(n));
#endif
}

// Reads a little-endian word; at + 3 must lie inside b. The top byte is widened to unsigned before
// its shift because a value of 0x80 or more would otherwise reach the sign bit of an int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    return std::vector<uint8_t>(list.begin(), list.end());
}

// A one-byte length is used only when the name has 1 to 255 bytes and starts at 0x20 or above.
// Otherwise the length takes two bytes, low byte first, whose high byte stays below 0x20: 300 is
// 0x012C, stored as 2C 01. The second byte therefore tells the forms apart, which is why a short
// name starting with 0x1F needs the long form.
TEST(NameForms, ChosenSoTheReaderTellsThemApart) {
    struct Case {
        const char* label;
        ByteString name;
        std::vector<uint8_t> prefix;  // length bytes in front of the name
    } cases[] = {
        {"short", "abcde", Bytes({0x05})},
        {"first byte 0x20", " x", Bytes({0x02})},
        {"first byte 0x1F",
         "\x1F"
         "A",
         Bytes({0x02, 0x00})},
        {"first byte 0x00", ByteString(3, '\0'), Bytes({0x03, 0x00})},
        {"empty", "", Bytes({0x00, 0x00})},
        {"255 bytes", ByteString(255, 'q'), Bytes({0xFF})},
        {"256 bytes", ByteString(256, 'q'), Bytes({0x00, 0x01})},
        {"300 bytes", ByteString(300, 'q'), Bytes({0x2C, 0x01})},
        {"0x1FFF bytes", ByteString(0x1FFF, 'q'), Bytes({0xFF, 0x1F})},
        {"Shift-JIS", "\x95\x5C", Bytes({0x02})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> out;
        AppendName(out, c.name);
        std::vector<uint8_t> expected = c.prefix;
        expected.insert(expected.end(), c.name.begin(), c.name.end());
        EXPECT_TRUE(out == expected);
        // GCA3 names always take the 16-bit length.
        out.clear();
        AppendGca3Name(out, c.name);
        ASSERT_EQ(out.size(), c.name.size() + 2);
        EXPECT_EQ(out[0] | out[1] << 8, int(c.name.size()));
    }
    std::vector<uint8_t> out;
    // 0x2000 is the first length whose high byte reaches 0x20, where it would look like the first
    // character of a short name. GCA3 has no short form, so its limit is the full 16 bits.
    EXPECT_THROW(AppendName(out, ByteString(0x2000, 'q')), WriterError);
    EXPECT_THROW(AppendGca3Name(out, ByteString(0x10000, 'q')), WriterError);
}

TEST(EntryTables, RecordFieldsInPlace) {
    EntryRecord r;
    r.flags = 0x7;
    r.crc = 0x11223344;
    r.carried[0] = 0xA1;
    r.carried[1] = 0xA2;
    r.carried[2] = 0xA3;
    r.size = 0x55667788;
    r.packedSize = 0x01020304;
    // The 32 fixed bytes are followed by the name, here one length byte and one character. Every
    // field holds a distinct value so that swapped words show up; packedSize comes before size.
    const auto table = BuildEntryTable({r}, {"n"});
    ASSERT_EQ(table.size(), 32u + 2);
    const uint32_t expected[] = {0x7, 0x11223344, 0, 0x01020304, 0x55667788, 0xA1, 0xA2, 0xA3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(U32(table, 4 * i), expected[i]) << i;

    // GCA3 splits the size into two words, low half first: 0x123456789 becomes 0x23456789 and 0x1.
    // The name takes three bytes because its length is always 16 bits.
    r.size = 0x123456789ULL;
    const auto table3 = BuildGca3EntryTable({r}, {"n"});
    ASSERT_EQ(table3.size(), 32u + 3);
    const uint32_t expected3[] = {0x11223344, 0xA1, 0xA2, 0xA3, 0x23456789, 0x1, 0x01020304, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(U32(table3, 4 * i), expected3[i]) << i;
    // Sizes of 4 GiB or more do not fit the 32-bit records.
    EXPECT_THROW(BuildEntryTable({r}, {"n"}), WriterError);
}

// Trailing words at the very end; the CRC covers the plain fixed header and
// block up to itself; enciphering covers the whole block and nothing before.
TEST(FixedHeader, TrailingWordsCrcAndCipherRange) {
    // Nine bytes leave the trailing words unaligned: 16 + 9 + 8 = 33 in total, with the zero word
    // at offset 25 and the CRC at 29, taken over the 29 bytes before it.
    const std::vector<uint8_t> table = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    HeaderSettings s;
    s.checksum = true;
    s.encipher = false;
    const auto plain = BuildFixedHeader(kMagicSolid, 3, table, s);
    ASSERT_EQ(plain.size(), 16u + table.size() + 8);
    EXPECT_EQ(U32(plain, 0), kMagicSolid);
    EXPECT_EQ(U32(plain, 4), kHeaderChecksummed);
    EXPECT_EQ(U32(plain, 8), 3u);
    EXPECT_EQ(U32(plain, 12), plain.size());
    EXPECT_TRUE(std::equal(table.begin(), table.end(), plain.begin() + 16));
    EXPECT_EQ(U32(plain, plain.size() - 8), 0u);
    EXPECT_EQ(U32(plain, plain.size() - 4), ReferenceCrc(plain.data(), plain.size() - 4));

    s.encipher = true;
    s.passphrase = "pw";
    auto sealed = BuildFixedHeader(kMagicSolid, 3, table, s);
    ASSERT_EQ(sealed.size(), plain.size());
    EXPECT_EQ(U32(sealed, 4), kHeaderChecksummed | kHeaderEnciphered);
    // The comparison starts at byte 8 because the flags word before it differs by the enciphered
    // bit; count and total size must stay readable without the key.
    EXPECT_TRUE(std::equal(sealed.begin() + 8, sealed.begin() + 16, plain.begin() + 8));
    GcaCipher cipher;
    cipher.SetKey(ByteString("pw") + kHeaderKeySuffix);
    // Deciphers in place, so the checks below see plain text behind a flags word that still has
    // the enciphered bit. The stored CRC therefore differs from the one in the unenciphered
    // header.
    cipher.Decrypt(sealed.data() + 16, int32_t(sealed.size() - 16));
    // The CRC was taken over the plain text with the enciphered flag set.
    EXPECT_TRUE(std::equal(table.begin(), table.end(), sealed.begin() + 16));
    EXPECT_EQ(U32(sealed, sealed.size() - 8), 0u);
    EXPECT_EQ(U32(sealed, sealed.size() - 4), ReferenceCrc(sealed.data(), sealed.size() - 4));

    // Neither flag: no trailing words at all.
    s.checksum = s.encipher = false;
    EXPECT_EQ(BuildFixedHeader(kMagicOrdinary, 3, table, s).size(), 16u + table.size());
}

TEST(Gca3Header, CrcOverTheWholeHeaderAndCipherFromByte16) {
    const std::vector<uint8_t> table = {9, 8, 7, 6, 5};
    HeaderSettings s;
    s.encipher = true;  // default passphrase
    // The enciphered flag is not passed in: the builder adds it from the settings, as the flags
    // check below shows.
    auto header = BuildGca3Header(kGca3Solid | kGca3DataEncrypted, 2, table, s);
    ASSERT_EQ(header.size(), 32u + table.size());
    EXPECT_EQ(U32(header, 0), kMagicGca3);
    EXPECT_EQ(U32(header, 4), kGca3Solid | kGca3DataEncrypted | kGca3HeaderEnciphered);
    EXPECT_EQ(U32(header, 8), header.size());
    EXPECT_EQ(U32(header, 12), 0u);
    GcaCipher cipher;
    cipher.SetKey(ByteString(kDefaultPassphrase) + kHeaderKeySuffix);
    cipher.Decrypt(header.data() + 16, int32_t(header.size() - 16));
    EXPECT_EQ(U32(header, kGca3CheckWordOffset), 0u);
    EXPECT_EQ(U32(header, kGca3CountOffset), 2u);
    EXPECT_EQ(U32(header, 28), 0u);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), header.begin() + 32));
    // The CRC field lies inside the range it covers and counts as zero there, so the stored value
    // must be read out before the field is cleared and the sum recomputed.
    const uint32_t stored = U32(header, kGca3CrcOffset);
    for (int i = 0; i < 4; ++i) header[kGca3CrcOffset + i] = 0;
    EXPECT_EQ(stored, ReferenceCrc(header.data(), header.size()));
}

// The 64-bit offset is stored low word first: 0x123456789AB gives 0x456789AB, then 0x123.
TEST(ForwardHeader, MagicReservedAndOffset) {
    const auto h = BuildForwardHeader(0x123456789ABULL);
    ASSERT_EQ(h.size(), 16u);
    EXPECT_EQ(U32(h, 0), kMagicForward);
    EXPECT_EQ(U32(h, 4), 0u);
    EXPECT_EQ(U32(h, 8), 0x456789ABu);
    EXPECT_EQ(U32(h, 12), 0x123u);
}

// An empty passphrase is replaced by the default before anything is appended. Header keys then add
// a fixed suffix, member keys add the member name with its backslash unchanged, and solid keys add
// nothing. A member with an empty name thus gets the bare passphrase as its key.
TEST(Keys, DefaultPassphraseStandsForAnEmptyOne) {
    EXPECT_EQ(HeaderKey(""), "ZorbaPlinthMuxeryBodkin");
    EXPECT_EQ(HeaderKey("x"), "xBodkin");
    EXPECT_EQ(MemberKey("", "a\\b"), "ZorbaPlinthMuxerya\\b");
    EXPECT_EQ(MemberKey("p", ""), "p");
    EXPECT_EQ(SolidKey(""), "ZorbaPlinthMuxery");
}

}  // namespace
}  // namespace duv
