/*
 * Runs hinted jobs on a fixed set of threads: Request queues a job under the lock and wakes one
 * worker, which takes the oldest and runs it unlocked.
 */
#include "archive/Readahead.h"

#include <algorithm>

namespace duv {

ReadaheadWorker::ReadaheadWorker(unsigned threads, size_t queueLimit)
    : threads(std::max(threads, 1u)), queueLimit(queueLimit != 0 ? queueLimit : 4 * this->threads) {
    workers.Start(this->threads, [this](unsigned) { Work(); });
}

ReadaheadWorker::~ReadaheadWorker() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Workers test stopping before the queue, so none takes another job from here on.
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    workers.Join();
}

bool ReadaheadWorker::Request(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping || queue.size() >= queueLimit) return false;
        queue.push_back(std::move(job));
    }
    wake.notify_one();
    return true;
}

void ReadaheadWorker::Work() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        std::function<void()> job = std::move(queue.front());
        queue.pop_front();
        // Unlocked so that Request and the other workers need not wait for the job.
        guard.unlock();
        job();
        guard.lock();
    }
}

}  // namespace duv
