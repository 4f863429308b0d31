#pragma once
// Work a reader hands off to be done before it is needed: decoding the
// blocks ahead of a sequential read, or the first blocks of the members a
// walk through the archive opens next, while the current ones are served.
// Requests are hints; an implementation may drop them when it is busy.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/ThreadGroup.h"

namespace duv {

class Readahead {
  public:
    virtual ~Readahead() = default;
    // False when the job was dropped.
    virtual bool Request(std::function<void()> job) = 0;
    // How many jobs run at once: the reader asks for about twice as many.
    virtual unsigned Parallelism() const { return 1; }
};

// Worker threads (started with the asynchronous signals blocked) and a
// short queue; requests beyond it are dropped. Jobs must not throw. The
// destructor drops what is queued and joins the workers once their running
// jobs end.
class ReadaheadWorker : public Readahead {
  public:
    // queueLimit 0: four jobs for each thread.
    explicit ReadaheadWorker(unsigned threads = 1, size_t queueLimit = 0);
    ~ReadaheadWorker() override;
    ReadaheadWorker(const ReadaheadWorker&) = delete;
    ReadaheadWorker& operator=(const ReadaheadWorker&) = delete;

    bool Request(std::function<void()> job) override;
    unsigned Parallelism() const override { return threads; }

  private:
    void Work();

    const unsigned threads;
    const size_t queueLimit;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    ThreadGroup workers;
};

}  // namespace duv
