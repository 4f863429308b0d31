// The shared cache of decoded blocks: its byte bound and LRU order, one
// decode for any number of threads that want the same block, and failures
// that leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "archive/BlockCache.h"

namespace duv {
namespace {

// The lambda copies the pointer, not the counter, so the counter must outlive the decoder. The
// increment is not atomic; tests with threads pass no counter here.
BlockCache::Decoder Bytes(size_t size, uint8_t value, int* calls = nullptr) {
    return [=] {
        if (calls != nullptr) ++*calls;
        return std::vector<uint8_t>(size, value);
    };
}

// What a block of 100 bytes counts for.
constexpr uint64_t kUnit = 100 + BlockCache::kBlockOverhead;

// After three blocks the cache is exactly full. The repeated {1, 0} moves ahead of {1, 1}, which
// is then the oldest when {2, 1} needs room. Five calls thus make four decodes and one hit.
TEST(BlockCacheTest, KeepsAtMostItsBoundAndEvictsTheLeastRecentlyUsed) {
    BlockCache cache(3 * kUnit);
    int calls = 0;
    cache.Get({1, 0}, Bytes(100, 1, &calls));
    cache.Get({1, 1}, Bytes(100, 2, &calls));
    cache.Get({2, 0}, Bytes(100, 3, &calls));
    cache.Get({1, 0}, Bytes(100, 1, &calls));  // a hit: now the most recent
    cache.Get({2, 1}, Bytes(100, 4, &calls));  // evicts {1, 1}
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(cache.Contains({1, 0}));
    EXPECT_FALSE(cache.Contains({1, 1}));
    EXPECT_TRUE(cache.Contains({2, 0}));
    BlockCacheStats stats = cache.Stats();
    EXPECT_EQ(stats.bytes, 3 * kUnit);
    EXPECT_EQ(stats.blocks, 3u);
    EXPECT_EQ(stats.hits, 1u);
    EXPECT_EQ(stats.decodes, 4u);
    EXPECT_EQ(stats.evictions, 1u);
    // This decoder would yield a 0, so reading 4 shows that the block came from the cache.
    EXPECT_EQ((*cache.Get({2, 1}, Bytes(1, 0)))[0], 4);
}

// The 500-byte block alone exceeds the bound of 100, yet the caller's pointer stays usable. The
// byte count is only checked against the bound, because whether the first block fits depends on
// the overhead added to its 50 bytes.
TEST(BlockCacheTest, HandsOutABlockLargerThanTheBoundWithoutKeepingIt) {
    BlockCache cache(100);
    cache.Get({1, 0}, Bytes(50, 1));
    DecodedBlock big = cache.Get({1, 1}, Bytes(500, 2));
    EXPECT_EQ(big->size(), 500u);
    EXPECT_FALSE(cache.Contains({1, 1}));
    EXPECT_LE(cache.Stats().bytes, 100u);
}

// Only the first block is held, as the other results are dropped at once. One held unit and two
// kept ones fill the bound of three; after the release, the fifth block takes the freed unit and
// nothing more has to go.
TEST(BlockCacheTest, EvictedBlocksThatCallersHoldCountUntilTheyAreLetGo) {
    BlockCache cache(3 * kUnit);
    DecodedBlock held = cache.Get({1, 0}, Bytes(100, 1));
    cache.Get({1, 1}, Bytes(100, 2));
    cache.Get({1, 2}, Bytes(100, 3));
    cache.Get({1, 3}, Bytes(100, 4));  // evicts {1, 0}, which is still held
    EXPECT_FALSE(cache.Contains({1, 0}));
    EXPECT_EQ(cache.Stats().heldBytes, kUnit);
    EXPECT_EQ(cache.Stats().bytes, 2 * kUnit);  // so only two are kept beside it
    held.reset();
    cache.Get({1, 4}, Bytes(100, 5));
    EXPECT_EQ(cache.Stats().heldBytes, 0u);
    EXPECT_EQ(cache.Stats().bytes, 3 * kUnit);
}

TEST(BlockCacheTest, AFailedDecodeReachesTheCallerAndIsTriedAgainLater) {
    BlockCache cache(1000);
    // The explicit return type is needed because a body that only throws would be deduced as
    // returning void.
    EXPECT_THROW(cache.Get({1, 0}, []() -> std::vector<uint8_t> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(cache.Contains({1, 0}));
    EXPECT_EQ(cache.Stats().failures, 1u);
    // The same key now succeeds, so the failure was not remembered as the block's result.
    EXPECT_EQ(cache.Get({1, 0}, Bytes(10, 7))->size(), 10u);
}

TEST(BlockCacheTest, ThreadsThatWantTheSameBlockShareOneDecode) {
    BlockCache cache(1 << 20);
    constexpr int kThreads = 16;
    std::atomic<int> calls{0};
    // The decode goes on until every other thread waits for it (a minute at
    // most, so that a cache that lets each decode by itself fails, not hangs).
    auto slow = [&] {
        ++calls;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (cache.Stats().waiting < kThreads - 1 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        return std::vector<uint8_t>(1000, 9);
    };
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            DecodedBlock block = cache.Get({5, 5}, slow);
            if (block->size() == 1000 && (*block)[999] == 9) ++right;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(right.load(), kThreads);
    EXPECT_EQ(cache.Stats().hits, uint64_t{kThreads - 1});
    EXPECT_EQ(cache.Stats().waiting, 0u);
}

TEST(BlockCacheTest, ManyThreadsOverManyKeysStayWithinTheBound) {
    BlockCache cache(64 * 1024);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Since 7 and 40 share no factor, each thread visits all 40 ordinals. Their 40 *
                // 4096 = 163840 bytes far exceed the bound of 65536, which forces evictions
                // throughout. The ordinal doubles as the fill byte, so a block returned under the
                // wrong key shows.
                uint64_t ordinal = uint64_t((i * 7 + t) % 40);
                DecodedBlock b = cache.Get({1, ordinal}, Bytes(4096, uint8_t(ordinal)));
                if (b->size() != 4096 || (*b)[100] != uint8_t(ordinal)) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.Stats().bytes, 64u * 1024);
}

}  // namespace
}  // namespace duv
