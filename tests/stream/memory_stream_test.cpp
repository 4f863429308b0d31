#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "stream/MemoryStream.h"

namespace duv {
namespace {

// One step on a stream and what it must give.
struct Step {
    enum Op { Read, Seek, NextByte, SkipByte } op;
    uint64_t argument;  // count for Read, position for Seek
    int64_t result;     // count, Seek's flag or the byte
    int64_t position;   // Tell afterwards
    int32_t eof;        // Eof afterwards
};

void RunSteps(MemoryStream& stream, const uint8_t* bytes, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        uint8_t buffer[16] = {};
        int64_t result = 0;
        switch (s.op) {
            case Step::Read:
                result = stream.Read(buffer, static_cast<uint32_t>(s.argument));
                break;
            case Step::Seek:
                result = stream.Seek(s.argument);
                break;
            case Step::NextByte:
                result = stream.NextByte();
                break;
            case Step::SkipByte:
                stream.SkipByte();
                break;
        }
        EXPECT_EQ(result, s.result) << "step " << i;
        EXPECT_EQ(stream.Tell(), s.position) << "step " << i;
        EXPECT_EQ(stream.Eof(), s.eof) << "step " << i;
        if (s.op == Step::Read && bytes != nullptr && result > 0) {
            const int64_t from = s.position - result;
            EXPECT_EQ(std::memcmp(buffer, bytes + from, static_cast<size_t>(result)), 0)
                << "step " << i;
        }
    }
}

TEST(MemoryStream, ReadsSeeksAndEndFlagOverTenBytes) {
    const uint8_t bytes[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    MemoryStream stream;
    EXPECT_EQ(stream.Eof(), 1);  // a new stream is at its end
    ASSERT_EQ(stream.Attach(bytes, 10), 1);
    RunSteps(stream, bytes,
             {
                 {Step::Read, 4, 4, 4, 0},
                 {Step::Read, 10, 6, 10, 1},  // short read to the end
                 {Step::Read, 1, 0, 10, 1},
                 {Step::Seek, 9, 1, 9, 0},   // success clears the flag
                 {Step::Read, 1, 1, 10, 1},  // reaching the end exactly sets it
                 {Step::Seek, 2, 1, 2, 0},
                 {Step::Seek, 10, 0, 2, 1},  // the end itself is no valid position
                 {Step::Seek, 3, 1, 3, 0},
                 {Step::Seek, uint64_t{1} << 32, 0, 3, 0},  // too far: flag unchanged
                 {Step::Seek, 0x80000000u, 0, 3, 0},
                 {Step::Seek, 0, 1, 0, 0},
                 {Step::NextByte, 0, 10, 1, 0},
                 {Step::SkipByte, 0, 0, 2, 0},
                 {Step::Seek, 9, 1, 9, 0},
                 {Step::NextByte, 0, 19, 10, 0},  // NextByte does not look ahead
                 {Step::NextByte, 0, 0, 10, 1},   // at the end: 0, flag, cursor stays
                 {Step::Seek, 9, 1, 9, 0},
                 {Step::SkipByte, 0, 0, 10, 0},
                 {Step::SkipByte, 0, 0, 10, 1},
             });
}

TEST(MemoryStream, EmptyAndNullBuffers) {
    const uint8_t byte = 7;
    for (const void* buffer :
         {static_cast<const void*>(&byte), static_cast<const void*>(nullptr)}) {
        MemoryStream stream;
        ASSERT_EQ(stream.Attach(buffer, 0), 1);
        EXPECT_EQ(stream.Eof(), 0);  // Attach clears the flag even for no bytes
        RunSteps(stream, nullptr,
                 {
                     {Step::Seek, 0, 0, 0, 1},
                     {Step::Read, 1, 0, 0, 1},
                     {Step::NextByte, 0, 0, 0, 1},
                 });
        uint8_t out = 0;
        EXPECT_EQ(stream.Write(&out, 1), 0u);
    }
}

TEST(MemoryStream, WriteTakesOnlyWhatFits) {
    std::array<uint8_t, 14> memory;
    memory.fill(0xEE);
    uint8_t* buffer = memory.data() + 2;  // guard bytes on both sides
    MemoryStream stream;
    stream.Attach(buffer, 10);
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(stream.Seek(6), 1);
    EXPECT_EQ(stream.Write(source, 8), 4u);
    EXPECT_EQ(stream.Eof(), 1);
    EXPECT_EQ(stream.Tell(), 10);
    EXPECT_EQ(stream.Write(source, 1), 0u);
    const std::array<uint8_t, 14> expected = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                              0xEE, 1,    2,    3,    4,    0xEE, 0xEE};
    EXPECT_EQ(memory, expected);
    // A write that ends short of the end leaves the flag as it was.
    ASSERT_EQ(stream.Seek(0), 1);
    EXPECT_EQ(stream.Write(source, 3), 3u);
    EXPECT_EQ(stream.Eof(), 0);
}

TEST(MemoryStream, AttachPointsTheSameObjectElsewhereAndDetachForgets) {
    const char first[] = "abc";
    const char second[] = "xyz";
    MemoryStream stream;
    stream.Attach(first, 3);
    EXPECT_EQ(stream.NextByte(), 'a');
    stream.Attach(second, 3);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(stream.NextByte(), 'x');
    stream.Detach();
    EXPECT_EQ(stream.Length(), 0u);
    EXPECT_EQ(stream.Start(), nullptr);
    EXPECT_EQ(stream.Tell(), 0);
    char out = 0;
    EXPECT_EQ(stream.Read(&out, 1), 0u);
}

// Claiming space moves the cursor and the end flag exactly as a Write of the
// same count; a claim longer than what is left takes nothing.
TEST(MemoryStream, ClaimForWriteTakesSpaceAsWriteWould) {
    uint8_t buffer[10] = {};
    MemoryStream stream;
    ASSERT_EQ(stream.Attach(buffer, 10), 1);
    uint8_t* first = stream.ClaimForWrite(4);
    EXPECT_EQ(first, buffer);
    EXPECT_EQ(stream.Tell(), 4);
    EXPECT_EQ(stream.Eof(), 0);
    EXPECT_EQ(stream.ClaimForWrite(7), nullptr);  // Write would be short
    EXPECT_EQ(stream.Tell(), 4);
    EXPECT_EQ(stream.Eof(), 0);
    EXPECT_EQ(stream.ClaimForWrite(6), buffer + 4);  // exactly to the end
    EXPECT_EQ(stream.Tell(), 10);
    EXPECT_EQ(stream.Eof(), 1);
    EXPECT_EQ(stream.ClaimForWrite(1), nullptr);
    EXPECT_EQ(stream.Write("x", 1), 0u);
    MemoryStream detached;
    EXPECT_EQ(detached.ClaimForWrite(1), nullptr);
}

}  // namespace
}  // namespace duv
