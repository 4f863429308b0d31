#pragma once
// While one lives, the calling thread has the asynchronous signals (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) blocked; its destructor gives the thread
// its mask back. A thread inherits the mask of the thread that creates it, so
// every worker is created under one: the signals then reach a thread that has
// them unblocked (the program's main thread, which handles them, or a host's
// own thread when the plug-in runs in a process of someone else's), and never
// run a handler on a worker that knows nothing of it. A write to a closed pipe
// on a worker still fails with EPIPE; the signal stays pending on that worker,
// harmless, since nothing there unblocks it. On Windows there is nothing to do:
// console events come on a thread of their own.
#ifndef _WIN32
#include <signal.h>
#endif

namespace duv {

class BlockedSignals {
  public:
    BlockedSignals();
    ~BlockedSignals();
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

#ifndef _WIN32
    // The set blocked: the signals a terminal, a shell or a closed pipe send.
    static sigset_t Asynchronous();
#endif

  private:
#ifndef _WIN32
    sigset_t saved;
#endif
};

}  // namespace duv
