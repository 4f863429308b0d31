#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/ThreadGroup.h"

namespace duv {
namespace {

// The first error stops the others, which poll the flag; threads added while
// the group runs are numbered after the ones there, and the error is kept
// until taken.
TEST(ThreadGroup, FirstErrorStopsTheOthersAndIsKeptUntilTaken) {
    std::atomic<unsigned> numbers{0};
    std::atomic<int> failures{0};
    ThreadGroup group;
    group.Start(
        2,
        [&](unsigned n) {
            numbers.fetch_or(1u << n);
            if (n == 2) throw std::runtime_error("thread 2");
            while (!group.StopRequested()) std::this_thread::yield();
        },
        [&] { ++failures; });
    group.Add();
    EXPECT_EQ(group.Count(), 3u);
    group.Join();
    EXPECT_EQ(numbers, 7u);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(group.FirstError());
    std::exception_ptr error = group.TakeError();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "thread 2");
    }
    EXPECT_FALSE(group.TakeError());
    EXPECT_EQ(group.Count(), 0u);
}

// Leaving the owner's scope stops and joins threads that wait for the flag.
TEST(ThreadGroup, DestructorStopsAndJoins) {
    std::atomic<int> ended{0};
    {
        ThreadGroup group;
        group.Start(3, [&](unsigned) {
            while (!group.StopRequested()) std::this_thread::yield();
            ++ended;
        });
    }
    EXPECT_EQ(ended, 3);
}

}  // namespace
}  // namespace duv
