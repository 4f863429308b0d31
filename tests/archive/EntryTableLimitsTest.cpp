// Header blocks that break a limit the format implies but does not state:
// each must fail to open cleanly (result 0, no message, nothing thrown) and
// without allocating what the hostile fields ask for.
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "archive/ArchiveFormat.h"

namespace duv::test {
namespace {

struct Case {
    const char* what;
    Bytes file;
};

// The size word is written as given and not computed from the blocks, so a case can make it
// disagree with them. GCA3 tables need one spare word between the size and the blocks.
Bytes PackedTable(uint32_t unpackedSize, const Bytes& blocks, uint32_t spareWords = 0) {
    Bytes out;
    Put32(out, unpackedSize);
    for (uint32_t i = 0; i < spareWords; ++i) Put32(out, 0);
    return Concat({out, blocks});
}

void ExpectCleanFailures(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        TempFile temp(c.file);
        MessageLog log;
        auto reader = MakeReader(temp.Path(), &log);
        // Starting at -1 keeps a throw, which leaves the value alone, from passing as the expected
        // 0.
        int32_t opened = -1;
        EXPECT_NO_THROW(opened = reader->OpenArchive()) << c.what;
        EXPECT_EQ(opened, 0) << c.what;
        EXPECT_TRUE(log.messages.empty()) << c.what;
        // Several cases carry a record of size 5, which would show here if a failed open left its
        // entries behind.
        EXPECT_EQ(reader->GetEntryInfo(0).size, 0u) << c.what;
    }
}

// Records take 32 bytes, and most cases miss a limit narrowly: 7 bytes where 8 are needed, 3 where
// 4 are, or 31 unpacked bytes for one record. In that last case the size word agrees with the
// stored block, so only the comparison with the record count can fail. The name of length 5 has
// four characters behind it; its literal is split because "abcd" are hex digits and would
// otherwise be taken into the \x05 escape.
TEST(EntryTableLimits, FixedHeaderTablesThatDoNotFit) {
    Bytes oneRecord = Concat({Record(0, 0, 0, 5), ShortName("a")});
    Bytes table = Concat({Record(0, 0, 0, 0), ShortName("a")});
    ExpectCleanFailures({
        {"two records, room for one", FixedHeader('0', HeaderBlock{0, 2, oneRecord})},
        {"count 0x7FFFFFFF", FixedHeader('0', HeaderBlock{0, 0x7FFFFFFF, oneRecord})},
        // 0x08000000 x 32 wraps to 0 in 32 bits
        {"count x 32 wraps", FixedHeader('0', HeaderBlock{0, 0x08000000, oneRecord})},
        {"no name area", FixedHeader('0', HeaderBlock{0, 1, Record(0, 0, 0, 0)})},
        {"one-byte name past the end",
         FixedHeader('0', HeaderBlock{0, 1,
                                      Concat({Record(0, 0, 0, 0), Text("\x05"
                                                                       "abcd")})})},
        {"two-byte name past the end",
         FixedHeader('0', HeaderBlock{0, 1, Concat({Record(0, 0, 0, 0), Bytes{0x00, 0x01}})})},
        {"lone length byte not 0",
         FixedHeader('0', HeaderBlock{0, 1, Concat({Record(0, 0, 0, 0), Bytes{0x01}})})},
        {"second name missing",
         FixedHeader(
             '0',
             HeaderBlock{0, 2, Concat({Record(0, 0, 0, 0), Record(0, 0, 0, 0), ShortName("a")})})},
        {"enciphered block under 8 bytes",
         FixedHeader('0', HeaderBlock{kHeaderEnciphered, 0, Bytes(7, 0), false})},
        {"checksummed block under 4 bytes",
         FixedHeader('0', HeaderBlock{kHeaderChecksummed, 0, Bytes(3, 0), false})},
        {"compressed block without its size word",
         FixedHeader('0', HeaderBlock{kHeaderCompressed, 0, Bytes(3, 0)})},
        {"unpacked table shorter than its records",
         FixedHeader(
             '0', HeaderBlock{kHeaderCompressed, 1, PackedTable(31, StoredBlock(Bytes(31, 0)))})},
        {"unpacked size no coded bytes could give",
         FixedHeader(
             '0', HeaderBlock{kHeaderCompressed, 1, PackedTable(0x01000000, StoredBlock(table))})},
        {"unpacked size over the cap",
         FixedHeader('0',
                     HeaderBlock{kHeaderCompressed, 1, PackedTable(0x10000001, Bytes(0x2000, 0))})},
    });
}

// Name lengths take two bytes here: 02 00 announces two characters where only "a" follows, and a
// single 00 is half a length. A compressed block begins with two words, so 7 bytes are one too
// few. The unpacked table of 8 bytes matches its size word but cannot hold a 32-byte record.
TEST(EntryTableLimits, Gca3TablesThatDoNotFit) {
    Bytes record = Gca3Record(0, 1, 1);
    ExpectCleanFailures({
        {"two records, room for one",
         Gca3Header(HeaderBlock{0, 2, Concat({record, LongName("a")})})},
        {"count x 32 wraps",
         Gca3Header(HeaderBlock{0, 0x08000000, Concat({record, LongName("a")})})},
        {"name past the end",
         Gca3Header(HeaderBlock{0, 1, Concat({record, Bytes{0x02, 0x00, 'a'}})})},
        {"half a length", Gca3Header(HeaderBlock{0, 1, Concat({record, Bytes{0x00}})})},
        {"compressed block without U and spare word",
         Gca3Header(HeaderBlock{kGca3HeaderCompressed, 0, Bytes(7, 0)})},
        {"unpacked table shorter than its records",
         Gca3Header(
             HeaderBlock{kGca3HeaderCompressed, 1, PackedTable(8, StoredBlock(Bytes(8, 0)), 1)})},
    });
}

// The size field starts at byte 8 of the header, lowest byte first, and the plain header is 32
// bytes long.
TEST(EntryTableLimits, Gca3HeaderSizeMustFitTheFile) {
    Bytes header = Gca3Header(HeaderBlock{});
    Bytes huge = header;  // 4 GiB and more: compared with the file size, not allocated
    // Byte 4 of the field counts units of 2^32, so the 32 already there becomes 4 GiB + 32.
    huge[8 + 4] = 0x01;
    Bytes pastEnd = header;
    // The file has 32 bytes, so 33 is the smallest size that does not fit.
    pastEnd[8] = 33;
    // The real header is 32 bytes plus a 16-byte block, 48 in all, and ends exactly at the end of
    // the 64-byte file. Raising its size to 49 makes it end at 16 + 49 = 65, so the check has to
    // count from where the header starts: 49 alone would fit.
    Bytes forwarded = Concat({ForwardHeader(16), Gca3Header(HeaderBlock{0, 0, Bytes(16, 0)})});
    Set32(forwarded, 16 + 8, 48 + 1);  // the real header at 16 runs one byte past the end
    ExpectCleanFailures({{"4 GiB + 32", huge},
                         {"one byte past the end", pastEnd},
                         {"forwarded header past the end", forwarded}});
}

}  // namespace
}  // namespace duv::test
