#pragma once
// The lock of a reader shared by Python threads, which knows the thread that
// holds it. A Python file object that backs an archive may, from its read(),
// call back into that archive on the thread that is reading it: with a plain
// mutex that thread waits for itself forever. Here it gets ModuleError
// (Reentrant, raised as RuntimeError, as io's buffered files refuse a
// reentrant call) instead.
#include <atomic>
#include <mutex>
#include <thread>

#include "python/ModuleError.h"

namespace duv::python {

class OwnedMutex {
  public:
    void lock() {
        if (owner.load(std::memory_order_relaxed) == std::this_thread::get_id())
            throw ModuleError(ErrorKind::Reentrant,
                              "reentrant call: the archive's file object read from the archive "
                              "while the archive was reading it");
        mutex.lock();
        owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() {
        owner.store(std::thread::id(), std::memory_order_relaxed);
        mutex.unlock();
    }

  private:
    std::mutex mutex;
    // Only ever equal to a thread's own id while that thread holds the lock,
    // so the relaxed load above cannot mistake another thread's hold.
    std::atomic<std::thread::id> owner{};
};

}  // namespace duv::python
