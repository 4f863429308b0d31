#pragma once
// Decodes the blocks ahead of a member that is being sent, on a few threads
// of its own, so that a long transfer runs at the speed of several decoders
// instead of one: the reader's own readahead asks for the next block only,
// which one decoder behind the sending thread keeps up with.
//
// Requests are hints: one for a block already kept, queued or being decoded
// is dropped, and so is any beyond a short queue. The blocks land in the
// reader's cache, where the sending thread finds them (or waits for the
// decode in progress). A block that fails is left for the read that needs
// it to report.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <utility>

#include "archive/RandomAccessReader.h"
#include "platform/ThreadGroup.h"

namespace duv {

class BlockPrefetch {
  public:
    // threads: decoders besides the sending thread; depth: blocks ahead.
    BlockPrefetch(RandomAccessReader& reader, unsigned threads, unsigned depth);
    ~BlockPrefetch();
    BlockPrefetch(const BlockPrefetch&) = delete;
    BlockPrefetch& operator=(const BlockPrefetch&) = delete;

    // The member's bytes from offset are about to be read in order: the
    // blocks after the one that holds offset are queued.
    void Ahead(int32_t entry, uint64_t offset);

    static constexpr size_t kQueueLimit = 32;

  private:
    struct Job {
        int32_t entry;
        uint64_t unit, ordinal;
        uint64_t offset;  // the block's first byte in the member
    };
    void Work();

    RandomAccessReader& reader;
    const unsigned depth;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::set<std::pair<uint64_t, uint64_t>> pending;  // queued or being decoded
    bool stopping = false;
    ThreadGroup threads;
};

}  // namespace duv
