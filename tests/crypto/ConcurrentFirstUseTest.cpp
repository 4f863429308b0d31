// The first Crc32, cipher and processor test of the process, made from many
// threads at once. This program holds nothing else, so the tables and the
// cached processor features are built while the threads race for them; under
// ThreadSanitizer any unsynchronised build shows as a data race, and without
// it a half-built table shows as a wrong CRC.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "platform/CpuFeatures.h"

namespace duv {
namespace {

uint32_t BitwiseCrc(const std::vector<uint8_t>& bytes) {
    uint32_t c = ~0u;
    for (uint8_t b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

struct Seen {
    uint32_t crc = 0;
    uint32_t combined = 0;
    int32_t features = 0;
    std::vector<uint8_t> keyStream;
};

TEST(ConcurrentFirstUse, ThreadsRacingForTheTablesAllSeeThemComplete) {
    constexpr int kThreads = 16;
    std::mt19937 engine(1);
    std::vector<uint8_t> data(5000);
    for (uint8_t& b : data) b = uint8_t(engine());
    const uint32_t expected = BitwiseCrc(data);

    std::atomic<int> waiting{kThreads};
    std::vector<Seen> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All threads leave the spin together, so the first uses overlap.
            waiting.fetch_sub(1);
            while (waiting.load() != 0) {
            }
            Seen& mine = seen[size_t(t)];
            mine.features =
                CpuHasMmx() | CpuHasSse2() << 1 | CpuHasPclmul() << 2 | CpuHasAvx2() << 3;
            Crc32 crc;
            mine.crc = crc.Update(data.data(), uint32_t(data.size()), 0);
            mine.combined = crc.Combine(crc.Compute(data.data(), 1000), 0,
                                        crc.Compute(data.data() + 1000, 4000), 4000);
            GcaCipher cipher;
            cipher.SetKey("concurrent");
            mine.keyStream.assign(2000, 0);
            cipher.Encrypt(mine.keyStream.data(), int32_t(mine.keyStream.size()));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[size_t(t)].crc, expected) << "thread " << t;
        EXPECT_EQ(seen[size_t(t)].combined, expected) << "thread " << t;
        EXPECT_EQ(seen[size_t(t)].features, seen[0].features) << "thread " << t;
        EXPECT_EQ(seen[size_t(t)].keyStream, seen[0].keyStream) << "thread " << t;
    }
}

}  // namespace
}  // namespace duv
