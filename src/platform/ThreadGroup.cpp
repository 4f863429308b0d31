#include "platform/ThreadGroup.h"

#include <utility>

namespace duv {

ThreadGroup::~ThreadGroup() {
    RequestStop();
    Join();
}

void ThreadGroup::Start(unsigned count, std::function<void(unsigned)> work,
                        std::function<void()> failure) {
    body = std::move(work);
    onFailure = std::move(failure);
    threads.reserve(threads.size() + count);
    for (unsigned i = 0; i < count; ++i) Add();
}

void ThreadGroup::Add() {
    threads.emplace_back(&ThreadGroup::Run, this, unsigned(threads.size()));
}

void ThreadGroup::Join() {
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    threads.clear();
}

std::exception_ptr ThreadGroup::FirstError() const {
    std::lock_guard<std::mutex> hold(errorLock);
    return error;
}

std::exception_ptr ThreadGroup::TakeError() {
    std::lock_guard<std::mutex> hold(errorLock);
    return std::exchange(error, nullptr);
}

void ThreadGroup::Run(unsigned number) {
    try {
        body(number);
    } catch (...) {
        Fail(std::current_exception());
    }
}

void ThreadGroup::Fail(std::exception_ptr e) {
    {
        std::lock_guard<std::mutex> hold(errorLock);
        if (error) return;
        error = std::move(e);
    }
    RequestStop();
    if (onFailure) onFailure();
}

}  // namespace duv
