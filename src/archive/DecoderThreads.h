#pragma once
// The extraction engine's decoder threads: a ThreadGroup whose bodies poll the
// stop flag and whose first error reaches the caller as a ReadResult (stop is
// requested for the others at that moment). The destructor stops and joins, so
// no thread outlives its owner.
//
// A thread the system refuses to create is simply not there: Count() tells how
// many run, and a caller that finds none does the work itself. Start and Add
// are called from the owner's thread only.
#include <functional>

#include "platform/ThreadGroup.h"
#include "stream/ReadError.h"

namespace duv {

class DecoderThreads {
  public:
    // Starts up to count threads running body(thread number).
    void Start(unsigned count, std::function<void(unsigned)> body);
    // One more thread running the body given to Start (count 0 there: the
    // body only); false when the system refuses it.
    bool Add();
    void RequestStop() { group.RequestStop(); }
    bool StopRequested() const { return group.StopRequested(); }
    void Join() { group.Join(); }

    unsigned Count() const { return group.Count(); }
    // The first failure of a body (None when every body returned).
    ReadResult FirstError() const;

  private:
    ThreadGroup group;
};

}  // namespace duv
