#include "archive/ExtractionEngine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "archive/BlockSlot.h"
#include "archive/BufferSink.h"
#include "archive/DecoderThreads.h"
#include "archive/ExtractionPlan.h"
#include "codec/BlockFormat.h"
#include "crypto/Crc32.h"
#include "platform/ThreadGroup.h"
#include "stream/ReadFailure.h"

namespace duv {
namespace {

// Steps planned ahead of the writer: enough to keep the slots full when
// members are small, few enough to stay a few hundred KiB.
constexpr size_t kStepLimit = 4096;
// How long the calling thread waits for a block before it looks at the
// cancel flag again.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The slots queued for decoding and which of them are done, shared by the
// calling thread and the decoder threads.
class DecodeQueue {
  public:
    void Push(BlockSlot* slot) {
        {
            std::lock_guard<std::mutex> hold(lock);
            slot->ready = false;
            queue.push_back(slot);
        }
        work.notify_one();
    }
    void MarkReady(BlockSlot* slot) {
        {
            std::lock_guard<std::mutex> hold(lock);
            slot->ready = true;
        }
        done.notify_all();
    }
    // A decoder thread's next slot; null once the queue is closed.
    BlockSlot* Take() {
        std::unique_lock<std::mutex> hold(lock);
        work.wait(hold, [&] { return closed || !queue.empty(); });
        if (closed) return nullptr;
        BlockSlot* slot = queue.front();
        queue.pop_front();
        return slot;
    }
    // A queued slot nobody has taken yet, for a caller without threads.
    BlockSlot* TakeIfQueued() {
        std::lock_guard<std::mutex> hold(lock);
        if (queue.empty()) return nullptr;
        BlockSlot* slot = queue.front();
        queue.pop_front();
        return slot;
    }
    // Waits a while for slot; true once it is decoded.
    bool WaitReady(BlockSlot* slot) {
        std::unique_lock<std::mutex> hold(lock);
        return done.wait_for(hold, kPollInterval, [&] { return slot->ready; });
    }
    size_t Waiting() {
        std::lock_guard<std::mutex> hold(lock);
        return queue.size();
    }
    bool IsReady(BlockSlot* slot) {
        std::lock_guard<std::mutex> hold(lock);
        return slot->ready;
    }
    void Close() {
        {
            std::lock_guard<std::mutex> hold(lock);
            closed = true;
            queue.clear();
        }
        work.notify_all();
    }

  private:
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable done;
    std::deque<BlockSlot*> queue;
    bool closed = false;
};

// Stops and joins the decoder threads however the run ends.
struct ThreadsStopper {
    DecodeQueue& queue;
    DecoderThreads& threads;
    ~ThreadsStopper() {
        threads.RequestStop();
        queue.Close();
        threads.Join();
    }
};

class EngineRun {
  public:
    EngineRun(const ByteSource& source, const ArchiveIndex& archive, const BlockIndex* solid,
              std::vector<uint32_t> members, ExtractionSink& sink, const EngineOptions& options)
        : archive(archive),
          plan(source, archive, solid, std::move(members)),
          sink(sink),
          options(options) {
        if (options.lzpTable == nullptr) ownTable.assign(kLzpTableEntries, -1);
        table = options.lzpTable != nullptr ? options.lzpTable : ownTable.data();
    }

    ExtractionPlan& Plan() { return plan; }

    ReadResult Run() {
        const unsigned threadCount = std::max(1u, options.threads);
        slots.resize(2 * threadCount + 2);
        for (auto& slot : slots) {
            slot = std::make_unique<BlockSlot>();
            freeSlots.push_back(slot.get());
        }
        maxThreads = threadCount;
        ThreadsStopper stopper{queue, threads};
        threads.Start(0, [this](unsigned) { DecodeLoop(); });
        ReadResult result = Loop();
        if (!result.Ok() && memberOpen) sink.End(current, result);
        return result;
    }

  private:
    void DecodeLoop() {
        SlotDecoder decoder;
        while (BlockSlot* slot = queue.Take()) {
            decoder.Decode(*slot);
            queue.MarkReady(slot);
        }
    }

    bool Cancelled() const {
        if (options.interrupted != nullptr && options.interrupted()) return true;
        return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
    }

    ReadResult Loop() {
        bool planned = false;
        for (;;) {
            if (Cancelled()) return {ReadError::Cancelled, "the extraction was cancelled"};
            if (threads.StopRequested()) return threads.FirstError();
            while (!planned && steps.size() < kStepLimit) {
                BlockSlot* slot = freeSlots.empty() ? nullptr : freeSlots.back();
                const ExtractionPlan::Advance advance = plan.Next(steps, slot);
                if (advance == ExtractionPlan::Advance::Done) planned = true;
                if (advance == ExtractionPlan::Advance::SlotRead) Dispatch(slot);
                if (advance == ExtractionPlan::Advance::NeedSlot) break;
            }
            RunSteps(planned);
            if (planned && steps.empty()) return {};
        }
    }

    void Dispatch(BlockSlot* slot) {
        freeSlots.pop_back();
        inFlight.push_back(slot);
        if (slot->kind == BlockSlot::Kind::Plain) {
            queue.MarkReady(slot);
        } else {
            queue.Push(slot);
            AddThreadWhenNeeded();
        }
    }

    // Threads start as blocks wait for them, up to the count asked for: a
    // run of one block costs one thread and one workspace. When none can be
    // started the calling thread decodes.
    void AddThreadWhenNeeded() {
        if (threads.Count() < maxThreads && queue.Waiting() != 0 && !threads.Add()) {
            maxThreads = threads.Count();
        }
        if (threads.Count() == 0 && ownDecoder == nullptr) {
            ownDecoder = std::make_unique<SlotDecoder>();
        }
    }

    // Carries out steps until one waits for a block that is not decoded yet
    // and the plan could read ahead meanwhile, or until a poll interval
    // passes.
    void RunSteps(bool planned) {
        while (!steps.empty()) {
            if (steps.front().op == PlanStep::Op::NextBlock && !NextBlockReady(planned)) return;
            Execute(steps.front());
            steps.pop_front();
        }
    }

    bool NextBlockReady(bool planned) {
        BlockSlot* next = inFlight.front();
        if (queue.IsReady(next)) return true;
        if (!planned && !freeSlots.empty() && steps.size() < kStepLimit) return false;
        if (ownDecoder != nullptr) {
            if (BlockSlot* slot = queue.TakeIfQueued()) {
                ownDecoder->Decode(*slot);
                queue.MarkReady(slot);
            }
        }
        return queue.WaitReady(next);
    }

    void Execute(const PlanStep& step) {
        switch (step.op) {
            case PlanStep::Op::Begin:
                sink.Begin(step.member);
                current = step.member;
                memberOpen = true;
                crc = 0;
                outcome = ReadResult{};
                return;
            case PlanStep::Op::NextBlock:
                if (block != nullptr) freeSlots.push_back(block);
                block = inFlight.front();
                inFlight.pop_front();
                blockOffset = 0;
                FinishInOrder(*block, table);
                return;
            case PlanStep::Op::Take:
                if (outcome.Ok() && !block->result.Ok()) outcome = block->result;
                if (outcome.Ok()) Deliver(block->Bytes() + blockOffset, step.count);
                blockOffset += step.count;
                return;
            case PlanStep::Op::Skip:
                if (outcome.Ok() && !block->result.Ok()) outcome = block->result;
                blockOffset += step.count;
                return;
            case PlanStep::Op::Fail:
                if (outcome.Ok()) outcome = step.failure;
                return;
            case PlanStep::Op::End:
                // count 1: a part of the member, whose CRC-32 says nothing.
                if (outcome.Ok() && step.count == 0 && archive.checksummed &&
                    crc != archive.entries[current].crc) {
                    outcome = {ReadError::MemberCrc, "the member's bytes do not match its CRC-32"};
                }
                memberOpen = false;
                sink.End(current, outcome);
                return;
        }
    }

    void Deliver(const uint8_t* bytes, uint32_t count) {
        if (archive.checksummed) crc = checksum.Update(bytes, count, crc);
        try {
            sink.Write(current, bytes, count);
        } catch (const ReadFailure& failure) {
            outcome = failure.Result();
        }
    }

    const ArchiveIndex& archive;
    ExtractionPlan plan;
    ExtractionSink& sink;
    const EngineOptions& options;
    std::vector<int32_t> ownTable;
    int32_t* table;

    DecodeQueue queue;
    DecoderThreads threads;
    std::unique_ptr<SlotDecoder> ownDecoder;  // when no thread could be started
    unsigned maxThreads = 1;
    std::vector<std::unique_ptr<BlockSlot>> slots;
    std::vector<BlockSlot*> freeSlots;
    std::deque<BlockSlot*> inFlight;  // read, in sequence order
    std::deque<PlanStep> steps;

    BlockSlot* block = nullptr;  // the current block
    uint32_t blockOffset = 0;
    uint32_t current = 0;
    bool memberOpen = false;
    ReadResult outcome;
    Crc32 checksum;
    uint32_t crc = 0;
};

// Without a block index no member with bytes can be found; as in the
// sequential reader, each of them fails with the index's error.
void FailEveryMember(const std::vector<uint32_t>& members, ExtractionSink& sink,
                     const ArchiveIndex& archive, const ReadResult& failure) {
    for (uint32_t i : members) {
        sink.Begin(i);
        sink.End(i, archive.entries[i].size != 0 ? failure : ReadResult{});
    }
}

}  // namespace

ExtractionEngine::ExtractionEngine(std::shared_ptr<const ByteSource> source,
                                   std::shared_ptr<const ArchiveIndex> archive,
                                   std::shared_ptr<const BlockIndex> solidIndex)
    : source(std::move(source)), archive(std::move(archive)), solidIndex(std::move(solidIndex)) {}

ExtractionEngine::~ExtractionEngine() = default;

ReadResult ExtractionEngine::Run(const std::vector<uint32_t>& members, ExtractionSink& sink,
                                 const EngineOptions& options) {
    try {
        for (uint32_t i : members) {
            Require(i < archive->Count(), ReadError::Corrupt, "no such member");
        }
        if (archive->solid && solidIndex == nullptr) {
            try {
                solidIndex = BlockIndex::ForSolidArchive(*source, *archive);
            } catch (const ReadFailure& failure) {
                FailEveryMember(members, sink, *archive, failure.Result());
                return {};
            }
        }
        EngineRun run(*source, *archive, solidIndex.get(), members, sink, options);
        return run.Run();
    } catch (const ReadFailure& failure) {
        return failure.Result();
    } catch (const std::bad_alloc&) {
        return {ReadError::LimitExceeded, "out of memory"};
    }
}

ReadResult ExtractionEngine::ExtractRange(uint32_t member, uint64_t offset, uint64_t length,
                                          uint8_t* buffer, const EngineOptions& options,
                                          uint64_t* delivered) {
    if (delivered != nullptr) *delivered = 0;
    try {
        Require(member < archive->Count(), ReadError::Corrupt, "no such member");
        if (archive->solid && solidIndex == nullptr) {
            solidIndex = BlockIndex::ForSolidArchive(*source, *archive);
        }
        ReadResult result;
        size_t filled = 0;
        for (bool fromFirstBlock : {false, true}) {
            EngineOptions pass = options;
            std::vector<int32_t> emptyTable;
            if (!fromFirstBlock) {
                // Blocks that need no older entry decode exactly on an empty
                // table; one that does fails there and sends the range back
                // to the member's first block, on the table given.
                emptyTable.assign(kLzpTableEntries, -1);
                pass.lzpTable = emptyTable.data();
            }
            BufferSink sink(buffer);
            EngineRun run(*source, *archive, solidIndex.get(), {member}, sink, pass);
            run.Plan().SetRange(offset, length, fromFirstBlock);
            const ReadResult ran = run.Run();
            result = ran.Ok() ? sink.outcome : ran;
            filled = sink.Filled();
            const bool coded = archive->compressed || archive->solid;
            if (result.Ok() || !coded || result.error == ReadError::Cancelled) break;
        }
        if (delivered != nullptr) *delivered = filled;
        return result;
    } catch (const ReadFailure& failure) {
        return failure.Result();
    } catch (const std::bad_alloc&) {
        return {ReadError::LimitExceeded, "out of memory"};
    }
}

ReadResult ExtractionEngine::RunAll(ExtractionSink& sink, const EngineOptions& options) {
    std::vector<uint32_t> members(archive->Count());
    for (uint32_t i = 0; i < archive->Count(); ++i) members[i] = i;
    return Run(members, sink, options);
}

unsigned ExtractionEngine::DefaultThreads() {
    return ThreadGroup::Available();
}

}  // namespace duv
