#include "archive/Readahead.h"

#include "platform/BlockedSignals.h"

namespace duv {

ReadaheadWorker::ReadaheadWorker(size_t queueLimit) : queueLimit(queueLimit) {
    // The worker inherits the mask: signals go to a thread that handles them.
    const BlockedSignals blocked;
    worker = std::thread([this] { Work(); });
}

ReadaheadWorker::~ReadaheadWorker() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    worker.join();
}

void ReadaheadWorker::Request(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping || queue.size() >= queueLimit) return;
        queue.push_back(std::move(job));
    }
    wake.notify_one();
}

void ReadaheadWorker::Work() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        std::function<void()> job = std::move(queue.front());
        queue.pop_front();
        guard.unlock();
        job();
        guard.lock();
    }
}

}  // namespace duv
