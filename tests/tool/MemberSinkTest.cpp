/*
 * Checks that a sink for a five-byte member takes two of four bytes once three are in, then
 * reports overflow.
 */
#include <gtest/gtest.h>

#include "session/MemberSink.h"

namespace duv {
namespace {
TEST(MemberSinkTest, TakesNoByteBeyondTheMemberSize) {
    MemberSink sink(nullptr, 5);
    EXPECT_EQ(sink.Write("abc", 3), 3u);
    EXPECT_FALSE(sink.Overflowed());
    EXPECT_EQ(sink.Write("defg", 4), 2u);
    EXPECT_TRUE(sink.Overflowed());
    EXPECT_EQ(sink.Taken(), 5u);
}

}  // namespace
}  // namespace duv
