#pragma once
// The life of a group of threads that all run one body: Start creates them,
// RequestStop raises a flag the body polls, Join waits for every one. An
// exception that leaves a body is caught on its thread, the first one is kept
// as a ReadResult for the caller and stop is requested for the others. The
// destructor stops and joins, so no thread outlives its owner.
//
// A thread the system refuses to create is simply not there: Count() tells how
// many run, and a caller that finds none does the work itself. Start and Add
// are called from the owner's thread only.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "stream/ReadError.h"

namespace duv {

class DecoderThreads {
  public:
    DecoderThreads() = default;
    ~DecoderThreads();
    DecoderThreads(const DecoderThreads&) = delete;
    DecoderThreads& operator=(const DecoderThreads&) = delete;

    // Starts up to count threads running body(thread number).
    void Start(unsigned count, std::function<void(unsigned)> body);
    // One more thread running the body given to Start (count 0 there: the
    // body only); false when the system refuses it.
    bool Add();
    void RequestStop() { stop.store(true, std::memory_order_release); }
    bool StopRequested() const { return stop.load(std::memory_order_acquire); }
    void Join();

    unsigned Count() const { return unsigned(threads.size()); }
    // The first failure of a body (None when every body returned).
    ReadResult FirstError() const;

  private:
    void Run(unsigned number);
    void Fail(ReadResult result);

    std::vector<std::thread> threads;
    std::function<void(unsigned)> body;
    std::atomic<bool> stop{false};
    mutable std::mutex errorLock;
    ReadResult firstError;
};

}  // namespace duv
