#include "writer/BlockPipeline.h"

#include <algorithm>

namespace duv {

// Two slots per worker: one being coded, one waiting, so a worker finds the
// next block ready while the caller writes out an older one.
BlockPipeline::BlockPipeline(const BlockEncoderOptions& options, unsigned workers,
                             uint32_t blockSize)
    : slots(workers > 1 ? 2 * size_t(workers) : 1) {
    for (Slot& slot : slots) slot.input.reset(new uint8_t[blockSize]);
    encoders.push_back(std::make_unique<BlockEncoder>(options));
    for (unsigned i = 1; i < workers; ++i)
        encoders.push_back(std::make_unique<BlockEncoder>(options));
    if (workers > 1) {
        threads.Start(
            workers, [this](unsigned index) { Work(*encoders[index]); }, [this] { Stop(); });
    }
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

void BlockPipeline::Submit() {
    Slot& slot = Input();
    slot.done = false;
    if (encoders.size() == 1) {
        slot.coded.clear();
        encoders[0]->EncodeBlock(slot.input.get(), slot.size, slot.coded);
        slot.done = true;
        ++submitted;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++submitted;
    }
    work.notify_one();
}

BlockPipeline::Slot& BlockPipeline::Oldest() {
    Slot& slot = slots[released % slots.size()];
    if (encoders.size() == 1) return slot;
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
    std::lock_guard<std::mutex> lock(mutex);
    ++released;
}

void BlockPipeline::Finish() {
    Stop();
    threads.Join();
}

// Each worker codes the oldest block nobody has begun, with an encoder of its
// own; the slot is the worker's alone until it is marked done.
void BlockPipeline::Work(BlockEncoder& encoder) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        work.wait(lock, [this] { return stopping || taken < submitted; });
        if (stopping) return;
        Slot& slot = slots[taken++ % slots.size()];
        lock.unlock();
        slot.coded.clear();
        encoder.EncodeBlock(slot.input.get(), slot.size, slot.coded);
        lock.lock();
        slot.done = true;
        ready.notify_all();
    }
}

}  // namespace duv
