#include "platform/ThreadGroup.h"

#include <utility>

#include "platform/BlockedSignals.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace duv {

ThreadGroup::~ThreadGroup() {
    RequestStop();
    Join();
}

void ThreadGroup::Start(unsigned count, std::function<void(unsigned)> work,
                        std::function<void()> failure) {
    body = std::move(work);
    onFailure = std::move(failure);
    threads.reserve(threads.size() + count);
    for (unsigned i = 0; i < count; ++i) Add();
}

void ThreadGroup::Add() {
    // The new thread inherits the mask: signals go to a thread that handles them.
    const BlockedSignals blocked;
    threads.emplace_back(&ThreadGroup::Run, this, unsigned(threads.size()));
}

void ThreadGroup::Join() {
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    threads.clear();
}

std::exception_ptr ThreadGroup::FirstError() const {
    std::lock_guard<std::mutex> hold(errorLock);
    return error;
}

std::exception_ptr ThreadGroup::TakeError() {
    std::lock_guard<std::mutex> hold(errorLock);
    return std::exchange(error, nullptr);
}

void ThreadGroup::Run(unsigned number) {
    try {
        body(number);
    } catch (...) {
        Fail(std::current_exception());
    }
}

void ThreadGroup::Fail(std::exception_ptr e) {
    {
        std::lock_guard<std::mutex> hold(errorLock);
        if (error) return;
        error = std::move(e);
    }
    // The lock is already released here, so the callback can call FirstError without deadlocking.
    RequestStop();
    if (onFailure) onFailure();
}

unsigned ThreadGroup::Available() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    // The library may report 0 when it cannot tell the count.
    return count > 0 ? count : 1;
}

}  // namespace duv
