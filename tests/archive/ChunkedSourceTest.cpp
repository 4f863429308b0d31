// The engine's chunked reads against the source they wrap: the same bytes and
// the same counts for reads forward, backward, across a chunk's end, past the
// source's end and larger than a chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "archive/ChunkedSource.h"
#include "stream/ByteSource.h"

namespace duv::test {
namespace {

TEST(ChunkedSource, ReadsAsTheSourceDoes) {
    std::mt19937 random(23);
    std::vector<uint8_t> bytes(1'300'000);
    for (uint8_t& b : bytes) b = uint8_t(random());
    const MemoryByteSource source(bytes.data(), bytes.size());
    const ChunkedSource chunked(source);
    struct Read {
        uint64_t offset;
        size_t count;
    };
    std::vector<Read> reads = {{0, 8},         {8, 20},       {28, 5000},          {262'140, 10},
                               {262'150, 0},   {10, 300'000}, {1'299'990, 64},     {1'300'000, 8},
                               {2'000'000, 8}, {5, 3},        {1'048'576, 262'144}};
    uint64_t forward = 0;
    for (int i = 0; i < 2000; ++i) {
        const size_t count = random() % 4 == 0 ? random() % 400'000 : random() % 9000;
        reads.push_back({forward, count});
        forward += count + random() % 64;
        if (forward > bytes.size() + 100) forward = random() % bytes.size();
    }
    for (const Read& read : reads) {
        SCOPED_TRACE(std::to_string(read.offset) + " +" + std::to_string(read.count));
        std::vector<uint8_t> expected(read.count), got(read.count);
        const size_t n = source.ReadAt(read.offset, expected.data(), read.count);
        ASSERT_EQ(chunked.ReadAt(read.offset, got.data(), read.count), n);
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, expected.begin()));
    }
}

}  // namespace
}  // namespace duv::test
