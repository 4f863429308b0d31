#include "writer/BlockPipeline.h"

#include <algorithm>

namespace duv {
namespace {

// Slots per worker; the byte budget, not the slot count, bounds large blocks.
// Enough that a folder of small members is read as far ahead as its bytes
// allow: with 32 the images folder's 795 blocks filled the 480 slots of 15
// workers, and the caller waited for the oldest block while workers sat idle
// (0.071 s instead of 0.078, medians of 11).
constexpr size_t kSlotsPerWorker = 128;

// A slot keeps buffers up to this size for its next block. Larger ones go
// back to a pool of spares that the next large block takes them from, so
// that slots that once held a large block do not all keep one, and large
// buffers are not allocated and given back to the system for every block.
constexpr size_t kKeptBufferBytes = 256 * 1024;

// Takes a spare for buffer when the block of n bytes needs a large one.
template <typename Buffer>
void TakeSpare(Buffer& buffer, size_t n, std::vector<Buffer>& spares) {
    if (n <= kKeptBufferBytes || buffer.capacity() >= n || spares.empty()) return;
    buffer.swap(spares.back());
    spares.pop_back();
}

template <typename Buffer>
void GiveBack(Buffer& buffer, std::vector<Buffer>& spares, size_t most) {
    if (buffer.capacity() <= kKeptBufferBytes) return;
    if (spares.size() < most) spares.push_back(std::move(buffer));
    Buffer().swap(buffer);
}

}  // namespace

BlockPipeline::BlockPipeline(const BlockEncoderOptions& options, unsigned workers,
                             uint32_t blockSize)
    : options(options),
      blockSize(blockSize),
      byteBudget(workers > 1 ? 2 * uint64_t(workers) * blockSize : blockSize),
      slots(workers > 1 ? kSlotsPerWorker * workers : 1),
      order(slots.size()),
      workers(workers) {
    BlockEncoder::CheckOptions(options);
    if (workers <= 1) single = std::make_unique<BlockEncoder>(options);
    // Taken from the back: the first blocks go to the first slots.
    for (size_t i = slots.size(); i-- > 0;) freeSlots.push_back(i);
}

BlockPipeline::~BlockPipeline() {
    Stop();
}

void BlockPipeline::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    work.notify_all();
    ready.notify_all();
}

void BlockPipeline::Submit(const uint8_t* data, uint32_t n, size_t tag) {
    std::copy(data, data + n, Reserve(n));
    Submit(n, tag);
}

// A slot's buffer only grows, and its new room is left as it is (the caller
// fills it): the images folder on 15 threads takes 0.053 s instead of 0.058
// without the zeros (medians of 15, interleaved).
uint8_t* BlockPipeline::Reserve(uint32_t most) {
    if (reserved == kNoSlot) {
        reserved = freeSlots.back();
        freeSlots.pop_back();
    }
    Slot& slot = slots[reserved];
    TakeSpare(slot.input, most, spareInputs);
    if (slot.input.size() < most) slot.input.resize(most);
    return slot.input.data();
}

void BlockPipeline::Submit(uint32_t n, size_t tag) {
    Place(HandOver(n, tag));
}

size_t BlockPipeline::SubmitAhead(uint32_t n, size_t tag) {
    return HandOver(n, tag);
}

void BlockPipeline::Place(size_t handle) {
    std::lock_guard<std::mutex> lock(mutex);
    order[submitted % order.size()] = handle;
    ++submitted;
}

size_t BlockPipeline::HandOver(uint32_t n, size_t tag) {
    const size_t number = reserved;
    reserved = kNoSlot;
    Slot& slot = slots[number];
    TakeSpare(slot.coded, n, spareCoded);
    slot.length = n;
    slot.tag = tag;
    slot.done = false;
    bytesInRing += n;
    if (single) {
        slot.coded.clear();
        single->EncodeBlock(slot.input.data(), n, slot.coded);
        slot.done = true;
        ++handed;
        return number;
    }
    bool another = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.emplace(n >= blockSize / 2 ? n : 0, ~handed, number);  // ~: earlier ranks higher
        ++handed;
        another = NeedsAnotherWorker();
    }
    // Started with the lock released, so that the new thread can take it.
    if (another) {
        if (threads.Count() == 0)
            threads.Start(
                1, [this](unsigned) { Work(); }, [this] { Stop(); });
        else
            threads.Add();
    }
    work.notify_one();
    return number;
}

// Blocks not yet taken beyond the workers waiting for one: a block would wait.
bool BlockPipeline::NeedsAnotherWorker() const {
    return threads.Count() < workers && waiting.size() > idle;
}

BlockPipeline::Slot& BlockPipeline::Oldest() {
    Slot& slot = slots[order[released % order.size()]];
    if (single) return slot;
    bool failed = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return slot.done || stopping; });
        failed = !slot.done;
    }
    if (failed) Finish();  // a worker failed: its error leaves here
    return slot;
}

void BlockPipeline::Release() {
    const size_t number = order[released % order.size()];
    Slot& slot = slots[number];
    bytesInRing -= slot.length;
    // Large blocks in the pipeline are bounded by the byte budget; one spare
    // more for each lets the next one start while the oldest is written.
    const size_t most = size_t(byteBudget / blockSize) + 1;
    GiveBack(slot.input, spareInputs, most);
    GiveBack(slot.coded, spareCoded, most);
    freeSlots.push_back(number);
    std::lock_guard<std::mutex> lock(mutex);
    ++released;
}

void BlockPipeline::EndOfBlocks() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    work.notify_all();
}

void BlockPipeline::Finish() {
    Stop();
    threads.Join();
}

// Each worker codes the block of the highest rank nobody has begun, with an
// encoder of its own; the slot is the worker's alone until it is marked done.
// The encoder's tables are set up and given back on the worker's thread, not
// in series on the caller's before the first block and after the last: with
// the sizes no longer taken by opening every file twice more (GcaWriter,
// DataAreaWriter), the calling thread's time for the text folder on 15
// threads falls from 33 to 23 ms (perf, medians of 7).
void BlockPipeline::Work() {
    BlockEncoder encoder(options);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        ++idle;
        work.wait(lock, [this] { return stopping || ended || !waiting.empty(); });
        --idle;
        if (stopping || waiting.empty()) return;
        const size_t number = std::get<2>(waiting.top());
        waiting.pop();
        Slot& slot = slots[number];
        lock.unlock();
        slot.coded.clear();
        encoder.EncodeBlock(slot.input.data(), slot.length, slot.coded);
        lock.lock();
        slot.done = true;
        // The caller waits for the oldest block only: a later one woke it for
        // nothing. Its time for the text folder on 15 threads falls from 23.3
        // to 22.2 ms, the process's context switches from 606 to 308 a run
        // (medians of 7 and 5).
        if (released < submitted && number == order[released % order.size()]) ready.notify_all();
    }
}

}  // namespace duv
