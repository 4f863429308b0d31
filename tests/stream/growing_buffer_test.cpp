#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "stream/GrowingBuffer.h"
#include "stream/ReadFailure.h"

namespace duv {
namespace {

// A block's header is read into a small room, then the room grows to the
// whole block: the header's bytes must survive the move, at every size the
// room grows from and to.
TEST(GrowingBufferTest, GrowingKeepsTheBytesAskedFor) {
    struct Case {
        size_t first, keep, second;
    };
    const Case cases[] = {
        {28, 28, 1000},   // a header, then its block
        {28, 12, 29},     // a byte more: the room doubles
        {100, 100, 100},  // no growth: nothing moves
        {1, 1, 4096},     // to the limit
        {64, 0, 2048},    // nothing kept
    };
    for (const Case& c : cases) {
        GrowingBuffer buffer(4096);
        uint8_t* first = buffer.Room(c.first);
        for (size_t i = 0; i < c.first; ++i) first[i] = uint8_t(i * 7 + 1);
        const uint8_t* second = buffer.Room(c.second, c.keep);
        ASSERT_GE(buffer.Capacity(), c.second);
        ASSERT_LE(buffer.Capacity(), 4096u);
        EXPECT_EQ(second, buffer.Held());
        for (size_t i = 0; i < c.keep; ++i) {
            ASSERT_EQ(second[i], uint8_t(i * 7 + 1))
                << c.first << " -> " << c.second << " at " << i;
        }
    }
}

// A buffer used for block after block keeps its room: smaller blocks reuse
// it, and a block past the limit is refused as corrupt, the room held left
// as it was.
TEST(GrowingBufferTest, ReusesItsRoomAndRefusesPastTheLimit) {
    GrowingBuffer buffer(1 << 20);
    EXPECT_EQ(buffer.Held(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
    const uint8_t* large = buffer.Room(300000);
    EXPECT_EQ(buffer.Room(1000), large);
    EXPECT_EQ(buffer.Room(300000, 300000), large);
    try {
        buffer.Room((1 << 20) + 1, 10);
        ADD_FAILURE() << "a room past the limit was given";
    } catch (const ReadFailure& failure) {
        EXPECT_EQ(failure.Result().error, ReadError::Corrupt);
    }
    EXPECT_EQ(buffer.Held(), large);
    buffer.Release();
    EXPECT_EQ(buffer.Held(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
}

}  // namespace
}  // namespace duv
