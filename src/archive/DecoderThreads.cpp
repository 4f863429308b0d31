#include "archive/DecoderThreads.h"

#include <new>
#include <system_error>

#include "stream/ReadFailure.h"

namespace duv {

DecoderThreads::~DecoderThreads() {
    RequestStop();
    Join();
}

void DecoderThreads::Start(unsigned count, std::function<void(unsigned)> work) {
    body = std::move(work);
    for (unsigned i = 0; i < count; ++i) {
        if (!Add()) break;  // fewer threads than asked: the ones there do the work
    }
}

bool DecoderThreads::Add() {
    try {
        threads.emplace_back(&DecoderThreads::Run, this, unsigned(threads.size()));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void DecoderThreads::Join() {
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    threads.clear();
}

ReadResult DecoderThreads::FirstError() const {
    std::lock_guard<std::mutex> hold(errorLock);
    return firstError;
}

void DecoderThreads::Run(unsigned number) {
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

void DecoderThreads::Fail(ReadResult result) {
    {
        std::lock_guard<std::mutex> hold(errorLock);
        if (firstError.Ok()) firstError = std::move(result);
    }
    RequestStop();
}

}  // namespace duv
