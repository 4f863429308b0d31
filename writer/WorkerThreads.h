#pragma once
// A set of threads running one body, from Start to Join. The first exception
// any body throws is kept and rethrown by Join, in the caller's thread; the
// failure callback given to Start runs once, at that moment, so that whatever
// the other threads wait for can tell them to give up. The destructor joins
// threads still running (their error is then dropped): a caller that leaves
// by an exception of its own never leaves a thread behind.
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace duv {

class WorkerThreads {
  public:
    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs body(0) .. body(count - 1), each on a thread of its own.
    void Start(unsigned count, std::function<void(unsigned)> body,
               std::function<void()> onFailure = nullptr);

    // Waits for every thread; rethrows the first error a body threw.
    void Join();

    // The number of threads this process may run at once (at least 1).
    static unsigned Available();

  private:
    void Fail(std::exception_ptr e);

    std::vector<std::thread> threads;
    std::function<void()> onFailure;
    std::mutex mutex;
    std::exception_ptr error;
};

}  // namespace duv
