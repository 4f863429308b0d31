/*
 * Joins a group of threads, passing on their first error, and counts the processors open to this
 * process.
 */
#include "writer/WorkerThreads.h"

#include <exception>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace duv {

void WorkerThreads::Join() {
    group.Join();
    if (std::exception_ptr first = group.TakeError()) std::rethrow_exception(first);
}

unsigned WorkerThreads::Available() {
#if defined(__linux__)
    cpu_set_t set;
    // A process pinned to 2 of 16 processors gets 2.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0.
    return count > 0 ? count : 1;
}

}  // namespace duv
