/*
 * Blocks a fixed set of signals for the constructing thread and restores its earlier mask on
 * destruction, which must therefore happen on the same thread.
 */
#include "platform/BlockedSignals.h"

#ifndef _WIN32
#include <pthread.h>

#include <initializer_list>
#endif

namespace duv {

#ifndef _WIN32

sigset_t BlockedSignals::Asynchronous() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&set, signal);
    return set;
}

BlockedSignals::BlockedSignals() {
    const sigset_t blocked = Asynchronous();
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);
}

BlockedSignals::~BlockedSignals() {
    // Restoring the whole mask leaves signals blocked that were so before.
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

#else

BlockedSignals::BlockedSignals() = default;
BlockedSignals::~BlockedSignals() = default;

#endif

}  // namespace duv
