#pragma once
// Work a reader hands off to be done before it is needed: decoding the next
// block of a sequential read while the current one is served. Requests are
// hints; an implementation may drop them when it is busy.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace duv {

class Readahead {
  public:
    virtual ~Readahead() = default;
    virtual void Request(std::function<void()> job) = 0;
};

// One worker thread with a short queue; requests beyond it are dropped.
// Jobs must not throw. The destructor drops what is queued and joins.
class ReadaheadWorker : public Readahead {
  public:
    explicit ReadaheadWorker(size_t queueLimit = 4);
    ~ReadaheadWorker() override;
    ReadaheadWorker(const ReadaheadWorker&) = delete;
    ReadaheadWorker& operator=(const ReadaheadWorker&) = delete;

    void Request(std::function<void()> job) override;

  private:
    void Work();

    const size_t queueLimit;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread worker;
};

}  // namespace duv
