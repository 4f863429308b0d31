#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/CriticalSection.h"

namespace duv {
namespace {

TEST(CriticalSection, IsRecursiveForItsOwner) {
    CriticalSection lock;
    lock.Enter();
    lock.Enter();  // would deadlock if the section were not recursive
    lock.Leave();
    lock.Leave();
    CriticalSection::Scope hold(lock);
    CriticalSection::Scope again(lock);
}

// Threads that increment a plain counter under the section lose no update.
TEST(CriticalSection, ExcludesOtherThreads) {
    CriticalSection lock;
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CriticalSection::Scope hold(lock);
                const long seen = counter;
                if (i % 64 == 0) std::this_thread::yield();
                counter = seen + 1;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

}  // namespace
}  // namespace duv
