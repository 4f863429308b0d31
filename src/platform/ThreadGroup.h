#pragma once
// The life of a group of threads that all run one body: Start creates them,
// Add creates one more while they run, RequestStop raises a flag the body may
// poll, Join waits for every one. An exception that leaves a body is caught on
// its thread; the first one is kept for the owner, stop is requested and the
// failure callback runs once, so that whatever the other threads wait for can
// tell them to give up. The destructor stops and joins (a kept error is then
// dropped): an owner that leaves by an exception of its own never leaves a
// thread behind. Start, Add and Join are called from the owner's thread only.
// Every thread starts with the asynchronous signals blocked (BlockedSignals),
// so an interrupt reaches the thread that handles it, never a worker.
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace duv {

class ThreadGroup {
  public:
    ThreadGroup() = default;
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Runs body(n) on count new threads, numbered after those already there.
    // Throws std::system_error as std::thread does when the system refuses
    // a thread; those created before it keep running.
    void Start(unsigned count, std::function<void(unsigned)> body,
               std::function<void()> onFailure = nullptr);
    // One more thread running the body given to Start; throws as Start does.
    void Add();

    void RequestStop() { stop.store(true, std::memory_order_release); }
    bool StopRequested() const { return stop.load(std::memory_order_acquire); }
    // Waits for every thread; the kept error stays for TakeError.
    void Join();

    unsigned Count() const { return unsigned(threads.size()); }
    // The first exception a body threw (null when none did), left in place.
    std::exception_ptr FirstError() const;
    // The same, taken: the next call finds none.
    std::exception_ptr TakeError();

    // The number of threads this process may run at once (at least 1): the
    // processors of its affinity mask where the system tells them.
    static unsigned Available();

  private:
    void Run(unsigned number);
    void Fail(std::exception_ptr e);

    std::vector<std::thread> threads;
    std::function<void(unsigned)> body;
    std::function<void()> onFailure;
    std::atomic<bool> stop{false};
    mutable std::mutex errorLock;
    std::exception_ptr error;
};

}  // namespace duv
