#pragma once
// Codes blocks on worker threads and hands them back in the order they were
// given, so that enciphering and writing stay sequential and the archive
// bytes do not depend on the number of workers (every block is coded on its
// own, see writer/BlockEncoder.h).
//
// The pipeline is a ring of slots, each holding one block's input and its
// coded bytes. The caller fills the slot Input() gives and submits it; a
// worker codes it; the caller takes the oldest slot back with Oldest() once
// it is coded and frees it with Release(). At most Capacity() blocks are in
// the ring at once, so memory grows with the number of workers, never with
// the amount of data. With one worker there is no thread at all: Submit codes
// the block at once, with the same encoder as every other block.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "writer/BlockEncoder.h"
#include "writer/WorkerThreads.h"

namespace duv {

class BlockPipeline {
  public:
    struct Slot {
        // Room for blockSize bytes, left uninitialised: the pages of a slot
        // that only ever holds small members are never touched.
        std::unique_ptr<uint8_t[]> input;
        uint32_t size = 0;           // bytes of input in the block
        size_t tag = 0;              // the caller's: whose block it is
        std::vector<uint8_t> coded;  // the block as written
        bool done = false;
    };

    BlockPipeline(const BlockEncoderOptions& options, unsigned workers, uint32_t blockSize);
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    size_t Capacity() const { return slots.size(); }
    bool Full() const { return submitted - released == slots.size(); }
    bool Empty() const { return submitted == released; }

    // The slot for the next block; the ring must not be full.
    Slot& Input() { return slots[submitted % slots.size()]; }
    // Hands the filled slot (size and tag set) to the workers.
    void Submit();

    // The oldest block in the ring, once coded; rethrows a worker's error.
    // The ring must not be empty.
    Slot& Oldest();
    void Release();

    // Stops the workers and rethrows the first error one of them threw.
    void Finish();

  private:
    void Work(BlockEncoder& encoder);
    void Stop();

    std::vector<Slot> slots;
    std::vector<std::unique_ptr<BlockEncoder>> encoders;  // one per worker
    uint64_t submitted = 0;                               // blocks handed over
    uint64_t taken = 0;                                   // blocks a worker has begun to code
    uint64_t released = 0;                                // blocks given back
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable work;   // a block to code, or stopping
    std::condition_variable ready;  // a block coded, or stopping
    WorkerThreads threads;
};

}  // namespace duv
