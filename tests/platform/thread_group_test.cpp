#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "platform/BlockedSignals.h"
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

#ifndef _WIN32
// Whether every asynchronous signal is blocked in the calling thread.
bool AsynchronousSignalsBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        if (sigismember(&mask, signal) != 1) return false;
    return true;
}

// Workers, the ones Start makes and the ones Add makes later, run with the
// asynchronous signals blocked, so an interrupt reaches the thread that
// handles it; the creating thread keeps its own mask.
TEST(ThreadGroup, WorkersStartWithTheAsynchronousSignalsBlocked) {
    ASSERT_FALSE(AsynchronousSignalsBlocked()) << "the test runs with the signals blocked";
    std::atomic<int> blocked{0};
    ThreadGroup group;
    group.Start(2, [&](unsigned) { blocked += AsynchronousSignalsBlocked() ? 1 : 0; });
    group.Add();
    EXPECT_FALSE(AsynchronousSignalsBlocked()) << "the creating thread kept them blocked";
    group.Join();
    EXPECT_EQ(blocked, 3);
}

// A process-directed signal sent while workers run is handled by the one
// thread that does not block it. The main thread blocks it for a moment, so
// that without the workers' mask the kernel would hand it to a worker.
TEST(ThreadGroup, ASignalSentWhileWorkersRunReachesTheMainThread) {
    static std::atomic<int> handled{0};
    static std::atomic<bool> onMainThread{false};
    static pthread_t mainThread;
    mainThread = pthread_self();
    handled = 0;
    struct sigaction action {
    }, previous{};
    action.sa_handler = [](int) {
        onMainThread = pthread_equal(pthread_self(), mainThread) != 0;
        ++handled;
    };
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &action, &previous), 0);

    std::atomic<int> running{0};
    ThreadGroup group;
    group.Start(4, [&](unsigned) {
        ++running;
        while (!group.StopRequested()) std::this_thread::yield();
    });
    while (running < 4) std::this_thread::yield();
    {
        const BlockedSignals blocked;
        kill(getpid(), SIGHUP);
        // No worker takes it: it stays pending for the process.
        sigset_t pending;
        sigpending(&pending);
        EXPECT_EQ(sigismember(&pending, SIGHUP), 1);
        EXPECT_EQ(handled, 0) << "a worker ran the handler";
    }
    // Unblocked, the pending signal is handled before the mask call returns.
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(onMainThread);
    group.RequestStop();
    group.Join();
    sigaction(SIGHUP, &previous, nullptr);
}
#endif

}  // namespace
}  // namespace duv
