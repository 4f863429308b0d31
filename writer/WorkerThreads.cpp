#include "writer/WorkerThreads.h"

#include <utility>

#if defined(__linux__)
#include <sched.h>
#endif

namespace duv {

WorkerThreads::~WorkerThreads() {
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
}

void WorkerThreads::Start(unsigned count, std::function<void(unsigned)> body,
                          std::function<void()> failure) {
    onFailure = std::move(failure);
    threads.reserve(threads.size() + count);
    for (unsigned i = 0; i < count; ++i) {
        threads.emplace_back([this, body, i] {
            try {
                body(i);
            } catch (...) {
                Fail(std::current_exception());
            }
        });
    }
}

void WorkerThreads::Fail(std::exception_ptr e) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (error) return;
        error = e;
    }
    if (onFailure) onFailure();
}

void WorkerThreads::Join() {
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
    threads.clear();
    std::exception_ptr first;
    {
        std::lock_guard<std::mutex> lock(mutex);
        first = std::exchange(error, nullptr);
    }
    if (first) std::rethrow_exception(first);
}

unsigned WorkerThreads::Available() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

}  // namespace duv
