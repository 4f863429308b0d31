/*
 * Runs a table of texts through ParseByteSize and compares both the error and the byte count of
 * each.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/ByteSize.h"

namespace duv {
namespace {

TEST(ByteSize, ReadsDigitsAndABinaryUnit) {
    struct Case {
        const char* text;
        ByteSizeError error;
        uint64_t bytes;
    };
    // K counts 1024 in either case, so 4K and 4k give 4096. Text without leading digits is no
    // number; anything but a single unit letter after them, as in "12MB" or "1 M", is an unknown
    // unit.
    const Case cases[] = {
        {"1048576", ByteSizeError::None, 1048576},
        {"4K", ByteSizeError::None, 4096},
        {"4k", ByteSizeError::None, 4096},
        {"64M", ByteSizeError::None, 64ull << 20},
        {"1G", ByteSizeError::None, 1ull << 30},
        {"0", ByteSizeError::None, 0},
        {"", ByteSizeError::NotANumber, 0},
        {"-5", ByteSizeError::NotANumber, 0},
        {"M", ByteSizeError::NotANumber, 0},
        {"12Q", ByteSizeError::UnknownUnit, 0},
        {"12MB", ByteSizeError::UnknownUnit, 0},
        {"1 M", ByteSizeError::UnknownUnit, 0},
        {"9999999999999999", ByteSizeError::TooLarge, 0},
        {"17179869184G", ByteSizeError::TooLarge, 0},  // 2^34 GiB: past 64 bits
        {"17179869183G", ByteSizeError::None, 17179869183ull << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 0, the count that the failing rows expect.
        uint64_t bytes = 0;
        EXPECT_EQ(ParseByteSize(c.text, &bytes), c.error);
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
}  // namespace duv
