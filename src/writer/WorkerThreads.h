#pragma once
// The writer's worker threads: a ThreadGroup whose first error is rethrown by
// Join, in the caller's thread, as an exception. The failure callback given to
// Start runs once, at the first error, so that whatever the other threads wait
// for can tell them to give up. Leaving by an exception of the caller's own
// joins the threads (their error is then dropped).
#include <functional>
#include <utility>

#include "platform/ThreadGroup.h"

namespace duv {

class WorkerThreads {
  public:
    // Runs body(0) .. body(count - 1), each on a thread of its own.
    void Start(unsigned count, std::function<void(unsigned)> body,
               std::function<void()> onFailure = nullptr) {
        group.Start(count, std::move(body), std::move(onFailure));
    }
    // One more thread running the body given to Start.
    void Add() { group.Add(); }
    unsigned Count() const { return group.Count(); }

    // Waits for every thread; rethrows the first error a body threw.
    void Join();

    // The number of threads this process may run at once (at least 1).
    static unsigned Available();

  private:
    ThreadGroup group;
};

}  // namespace duv
