/*
 * Runs one shared body on several numbered threads and keeps the first failure for the owner to
 * fetch. Run catches whatever leaves the body, since an exception escaping a thread's function
 * would end the process, and Fail records it and requests a stop.
 */
#include "archive/WorkerThreads.h"

#include <new>
#include <system_error>

#include "stream/ReadFailure.h"

namespace duv {

WorkerThreads::~WorkerThreads() {
    // The stop request comes before the join, and the join before the members that the threads use
    // are destroyed.
    RequestStop();
    Join();
}

void WorkerThreads::Start(unsigned count, std::function<void(unsigned)> work) {
    body = std::move(work);
    for (unsigned i = 0; i < count; ++i) {
        if (!Add()) break;  // fewer threads than asked: the ones there do the work
    }
}

bool WorkerThreads::Add() {
    try {
        // The size before insertion is the thread's number, so they count from 0.
        threads.emplace_back(&WorkerThreads::Run, this, unsigned(threads.size()));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WorkerThreads::Join() {
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    threads.clear();
}

ReadResult WorkerThreads::FirstError() const {
    std::lock_guard<std::mutex> hold(errorLock);
    return firstError;
}

void WorkerThreads::Run(unsigned number) {
    try {
        body(number);
    } catch (const ReadFailure& failure) {
        Fail(failure.Result());
    } catch (const std::bad_alloc&) {
        Fail({ReadError::LimitExceeded, "out of memory"});
    } catch (...) {
        Fail({ReadError::Corrupt, "a worker thread failed"});
    }
}

void WorkerThreads::Fail(ReadResult result) {
    {
        std::lock_guard<std::mutex> hold(errorLock);
        // Later failures are dropped, but each still requests a stop.
        if (firstError.Ok()) firstError = std::move(result);
    }
    RequestStop();
}

}  // namespace duv
