#pragma once
// Codes blocks on worker threads and hands them back in the order they were
// given, so that enciphering and writing stay sequential and the archive
// bytes do not depend on the number of workers (every block is coded on its
// own, see writer/BlockEncoder.h).
//
// The pipeline is a pool of slots, each holding one block's input and its
// coded bytes, and the order the blocks were placed in. The caller submits a
// block, a worker codes it, the caller takes the oldest block back with
// Oldest() once it is coded and frees its slot with Release(). The pipeline is
// full when every slot is taken or when the blocks in it hold twice a block
// size per worker: small members get many slots, so a large block being coded
// does not hold up the workers behind it, and memory grows with the number of
// workers, never with the amount of data.
// Workers take the blocks of half a block size or more before the others,
// the largest first, and the rest in order, so that a large member late in
// the archive does not start last and finish long after the small ones
// around it (the blocks are coded on their own: the order they are coded in
// changes nothing in the archive). On 15 threads the binaries folder, whose
// largest members come late, takes 96 instead of 115 ms (medians of 15, on a
// machine busy with other work). Small blocks keep their order: taking them
// largest first too left the text folder 4 ms slower.
// A block may also be handed over ahead of its place (SubmitAhead) and placed
// in the order later (Place), so that the caller can read the largest
// members first and the workers start on them before the caller has read
// the members in front of them; up to AheadBudget() bytes of such blocks
// leave room for a block in order, whatever is still unplaced.
// With one worker there is no thread at all: Submit codes the block at once,
// with the same encoder as every other block. With more, a worker thread is
// started only when a block is handed over that no idle worker can take, so
// a writer with a few blocks to code (an edit of a small archive) starts as
// many threads as it has blocks at most, and none for members it copies.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <tuple>
#include <utility>
#include <vector>

#include "writer/BlockEncoder.h"
#include "writer/UninitializedAllocator.h"
#include "writer/WorkerThreads.h"

namespace duv {

class BlockPipeline {
  public:
    using InputBuffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;
    struct Slot {
        InputBuffer input;  // the block is its first `length` bytes
        uint32_t length = 0;
        size_t tag = 0;              // the caller's: whose block it is
        std::vector<uint8_t> coded;  // the block as written
        bool done = false;
    };

    BlockPipeline(const BlockEncoderOptions& options, unsigned workers, uint32_t blockSize);
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    bool Full() const {
        return (reserved == kNoSlot && freeSlots.empty()) || bytesInRing + blockSize > byteBudget;
    }
    // No block placed in the order is waiting to be given back.
    bool Empty() const { return submitted == released; }

    // Hands a copy of data[0..n) (n <= blockSize) to the workers; the ring
    // must not be full.
    void Submit(const uint8_t* data, uint32_t n, size_t tag);

    // The same without the copy: Reserve gives room for up to most bytes
    // (most <= blockSize) in the next slot, to be filled by the caller, and
    // Submit(n, tag) hands its first n bytes over. The ring must not be full.
    uint8_t* Reserve(uint32_t most);
    void Submit(uint32_t n, size_t tag);

    // Hands the reserved block's first n bytes to the workers before its
    // place in the order is known; the handle places it later. The bytes of
    // the blocks handed over ahead and not yet given back must stay within
    // AheadBudget() (0: none may be, one worker codes each block at once).
    size_t SubmitAhead(uint32_t n, size_t tag);
    void Place(size_t handle);
    uint64_t AheadBudget() const { return single ? 0 : byteBudget / 2; }

    // The oldest block in the ring, once coded; rethrows a worker's error.
    // The ring must not be empty.
    Slot& Oldest();
    void Release();

    // No block is submitted after this: the workers that find none left to
    // code leave, giving their encoders back, while the last blocks are coded.
    void EndOfBlocks();

    // Stops the workers and rethrows the first error one of them threw.
    void Finish();

  private:
    static constexpr size_t kNoSlot = SIZE_MAX;

    // Takes the reserved slot for a block of n bytes and hands it to the
    // workers; returns its number in slots.
    size_t HandOver(uint32_t n, size_t tag);
    void Work();
    void Stop();
    // Whether the block handed over last would wait: no started worker is
    // free and more may be started. Called with the lock held.
    bool NeedsAnotherWorker() const;

    const BlockEncoderOptions options;
    const uint32_t blockSize;
    const uint64_t byteBudget;
    std::vector<Slot> slots;
    std::vector<size_t> freeSlots;  // numbers of the slots no block holds, the caller's alone
    size_t reserved = kNoSlot;      // the slot Reserve gave out
    // The slots' numbers in the order their blocks are written: the block
    // placed k-th is in order[k % order.size()].
    std::vector<size_t> order;
    std::unique_ptr<BlockEncoder> single;  // with one worker: the encoder, used by Submit
    uint64_t submitted = 0;                // blocks placed in the order
    uint64_t handed = 0;                   // blocks handed to the workers
    // Blocks handed over that no worker has begun: their rank (the size of
    // a large block, 0 for a small one), the complement of their hand-over
    // number and their slot, the highest rank (then the earliest) on top.
    std::priority_queue<std::tuple<uint32_t, uint64_t, size_t>> waiting;
    uint64_t released = 0;     // blocks given back
    uint64_t bytesInRing = 0;  // input bytes of the blocks handed over and not given back
    const unsigned workers;    // threads to start at most
    unsigned idle = 0;         // started workers waiting for a block
    // Large buffers between blocks.
    std::vector<InputBuffer> spareInputs;
    std::vector<std::vector<uint8_t>> spareCoded;
    bool stopping = false;
    bool ended = false;  // EndOfBlocks was called
    std::mutex mutex;
    std::condition_variable work;   // a block to code, or stopping
    std::condition_variable ready;  // a block coded, or stopping
    WorkerThreads threads;
};

}  // namespace duv
