/*
 * Checks the typed and string operations of a stream against byte vectors attached as its memory.
 * The write tests attach a stream to a vector, write through it and compare the vector with a
 * literal byte list, which pins the layout itself and not just a round trip. A second stream
 * attached to the same vector then starts at position 0 and reads the values back. The short read
 * tests look at Tell as well as the result, because a failed read still moves the cursor. Written
 * bytes land directly in the vector, so it must outlive the stream and not be resized meanwhile.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stream/MemoryStream.h"

namespace duv {
namespace {

using Bytes = std::vector<uint8_t>;

// Counts the raw calls, to check that each typed operation is exactly one.
class CountingStream : public MemoryStream {
  public:
    uint32_t Read(void* destination, uint32_t count) override {
        // Counted before the call is passed on, so a transfer that comes up short or gives nothing
        // still counts as one.
        ++reads;
        return MemoryStream::Read(destination, count);
    }
    uint32_t Write(const void* source, uint32_t count) override {
        ++writes;
        return MemoryStream::Write(source, count);
    }
    int reads = 0;
    int writes = 0;
};

TEST(TypedStream, ValuesTravelLittleEndianInOneTransferEach) {
    Bytes buffer(20, 0);
    CountingStream out;
    out.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(out.WriteByte(0xA1), 1u);
    EXPECT_EQ(out.WriteWord(0xB2C3), 2u);
    EXPECT_EQ(out.WriteDword(0xD4E5F607u), 4u);
    EXPECT_EQ(out.WriteInt(-2), 4u);
    EXPECT_EQ(out.WriteLong(0x12345678), 4u);
    EXPECT_EQ(out.WriteWord(1), 2u);
    EXPECT_EQ(out.WriteWord(2), 2u);             // 19 bytes so far, one left
    EXPECT_EQ(out.WriteDword(0x11223344u), 1u);  // the count of the one Write
    // Eight typed writes, eight raw calls: the last one did not retry after storing a single byte.
    // That byte is 0x44, the low end of 0x11223344, as the end of the expected list shows.
    EXPECT_EQ(out.writes, 8);
    const Bytes expected = {0xA1, 0xC3, 0xB2, 0x07, 0xF6, 0xE5, 0xD4, 0xFE, 0xFF, 0xFF,
                            0xFF, 0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x02, 0x00, 0x44};
    EXPECT_EQ(buffer, expected);

    CountingStream in;
    in.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(in.ReadByte(), 0xA1);
    EXPECT_EQ(in.ReadWord(), 0xB2C3);
    EXPECT_EQ(in.ReadDword(), 0xD4E5F607u);
    EXPECT_EQ(in.ReadInt(), -2);
    EXPECT_EQ(in.ReadLong(), 0x12345678);
    // Reads the two words 1 and 2 as one value: the bytes 01 00 02 00 give 0x00020001. That makes
    // 19 bytes read in six calls, and the stray 0x44 stays unread.
    EXPECT_EQ(in.ReadDword(), 0x00020001u);
    EXPECT_EQ(in.reads, 6);
}

// A typed read that gets fewer bytes than its width gives 0; the bytes it
// consumed stay consumed.
TEST(TypedStream, ShortTypedReadsGiveZero) {
    // All bits are set so that a partly filled value would show: three of these bytes in a zeroed
    // dword would give 0x00FFFFFF instead of the expected 0.
    const Bytes bytes = {0xFF, 0xFF, 0xFF};
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. The signed reads
        // are cast to uint32_t so that one table can hold them.
        uint32_t (*read)(Stream&);
        int64_t position;  // after the read
    };
    const Case cases[] = {
        {"ReadDword", [](Stream& s) { return s.ReadDword(); }, 3},
        {"ReadInt", [](Stream& s) { return static_cast<uint32_t>(s.ReadInt()); }, 3},
        {"ReadLong", [](Stream& s) { return static_cast<uint32_t>(s.ReadLong()); }, 3},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.Attach(bytes.data(), 3);
        EXPECT_EQ(c.read(stream), 0u) << c.name;
        EXPECT_EQ(stream.Tell(), c.position) << c.name;
        EXPECT_EQ(stream.Eof(), 1) << c.name;
    }
    MemoryStream stream;
    stream.Attach(bytes.data(), 3);
    // Leaves one byte. ReadWord uses it up and gives 0, so the ReadByte after it starts at the
    // end.
    ASSERT_EQ(stream.Seek(2), 1);
    EXPECT_EQ(stream.ReadWord(), 0);
    EXPECT_EQ(stream.ReadByte(), 0);  // nothing left at all
}

struct StringCase {
    Bytes input;
    bool shortPrefix;  // 16-bit prefix
    std::string result;
    // Prefix bytes plus the text bytes that were really there. With 5 announced and 3 present, the
    // cursor stops at 4 + 3 = 7, not at 9.
    int64_t position;  // after the read
};

TEST(TypedStream, LengthPrefixedStringReads) {
    const StringCase cases[] = {
        {{3, 0, 0, 0, 'a', 'b', 'c'}, false, "abc", 7},
        {{5, 0, 0, 0, 'a', 'b', 'c'}, false, "", 7},  // too short: empty, bytes consumed
        {{0, 0, 0, 0, 'a'}, false, "", 4},
        {{3, 0, 0}, false, "", 3},                                // no whole prefix
        {{2, 0, 0, 0, 0, 'z'}, false, std::string("\0z", 2), 6},  // zero bytes are kept
        {{0xE8, 0x03, 0, 0, 'x'}, false, "", 5},                  // 1000 announced, 1 there
        {{3, 0, 'a', 'b', 'c', 'd'}, true, "abc", 5},
        {{4, 0, 'a', 'b', 'c'}, true, "", 5},
        {{1}, true, "", 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const StringCase& c = cases[i];
        MemoryStream stream;
        stream.Attach(c.input.data(), static_cast<uint32_t>(c.input.size()));
        const ByteString s = c.shortPrefix ? stream.ReadShortString() : stream.ReadString();
        EXPECT_EQ(s, c.result) << "case " << i;
        EXPECT_EQ(stream.Tell(), c.position) << "case " << i;
    }
}

TEST(TypedStream, LengthPrefixedStringWrites) {
    // The 0xEE filler shows where writing stops: 4 + 3 bytes for the first string and 2 + 2 for
    // the second make 11, and the last five bytes must stay untouched.
    Bytes buffer(16, 0xEE);
    MemoryStream out;
    out.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
    // The length is given explicitly, since a string built from the bare literal would end at the
    // zero byte.
    out.WriteString(std::string("a\0b", 3));
    out.WriteShortString("xy");
    const Bytes expected = {3, 0, 0, 0, 'a', 0, 'b', 2, 0, 'x', 'y', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buffer, expected);

    MemoryStream in;
    in.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(in.ReadString(), std::string("a\0b", 3));
    EXPECT_EQ(in.ReadShortString(), "xy");
}

// The short prefix holds the length modulo 65536, and exactly that many
// leading bytes follow, so the string reads back as its first bytes.
TEST(TypedStream, ShortStringLongerThanItsPrefix) {
    // 65539 is 65536 + 3, so the prefix becomes 3. The first three letters differ from the rest to
    // show which part of the string was written.
    std::string s(65539, 'q');
    s[0] = 'A';
    s[1] = 'B';
    s[2] = 'C';
    // Large enough for the prefix and the whole string, 65541 bytes, so lack of space cannot be
    // what keeps the write short.
    Bytes buffer(70000, 0);
    MemoryStream out;
    out.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
    out.WriteShortString(s);
    EXPECT_EQ(out.Tell(), 5);
    // One byte more than the 2 + 3 expected: it must still be 0, where a longer write would have
    // left a 'q'.
    const Bytes head(buffer.begin(), buffer.begin() + 6);
    EXPECT_EQ(head, (Bytes{3, 0, 'A', 'B', 'C', 0}));

    MemoryStream in;
    in.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(in.ReadShortString(), "ABC");
}

}  // namespace
}  // namespace duv
