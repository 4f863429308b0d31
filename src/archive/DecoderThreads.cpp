/*
 * Starts decoder threads one by one, turning a refused thread into a false return and a body's
 * exception into a ReadResult.
 */
#include "archive/DecoderThreads.h"

#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "stream/ReadFailure.h"

namespace duv {

void DecoderThreads::Start(unsigned count, std::function<void(unsigned)> work) {
    // Stores the body without starting a thread, so a refusal midway leaves the earlier threads
    // running.
    group.Start(0, std::move(work));
    for (unsigned i = 0; i < count; ++i) {
        if (!Add()) break;  // fewer threads than asked: the ones there do the work
    }
}

bool DecoderThreads::Add() {
    try {
        group.Add();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

ReadResult DecoderThreads::FirstError() const {
    const std::exception_ptr error = group.FirstError();
    if (!error) return {};
    try {
        // Rethrown here only to sort it by type; no exception leaves this function's handlers.
        std::rethrow_exception(error);
    } catch (const ReadFailure& failure) {
        return failure.Result();
    } catch (const std::bad_alloc&) {
        return {ReadError::LimitExceeded, "out of memory"};
    } catch (...) {
        return {ReadError::Corrupt, "a worker thread failed"};
    }
}

}  // namespace duv
