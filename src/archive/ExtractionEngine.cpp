#include "archive/ExtractionEngine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "archive/BlockSlot.h"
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
// After a failure that makes the plan start again: few, so damage that fails
// member after member costs no more than the sequential reader's work.
constexpr size_t kRestartSteps = 16;
// How long the calling thread waits for a block before it looks at the
// cancel flag again.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The order decoder threads take queued slots in: plain ones first (they
// only take a checksum, and the bytes after them wait for them), then the
// longest blocks (ties in sequence), so that a long block read late does not
// finish alone while the others wait for it.
struct LongestFirst {
    static uint64_t Work(const BlockSlot* slot) {
        return slot->kind == BlockSlot::Kind::Plain ? UINT64_MAX : slot->header.bwtLength;
    }
    bool operator()(const BlockSlot* a, const BlockSlot* b) const {
        if (Work(a) != Work(b)) return Work(a) > Work(b);
        return a->sequence < b->sequence;
    }
};

// The slots queued for decoding and which of them are done, shared by the
// calling thread and the decoder threads.
class DecodeQueue {
  public:
    void Push(BlockSlot* slot) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            slot->ready = false;
            queue.insert(slot);
            wake = WakeOne();
        }
        if (wake) work.notify_one();
    }
    // Wakes the calling thread only when it waits for this slot: a run of
    // small blocks does not wake it for each one decoded ahead.
    void MarkReady(BlockSlot* slot) {
        bool awaited = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            slot->ready = true;
            awaited = slot == waitedFor;
        }
        if (awaited) done.notify_all();
    }
    // A decoder thread's next slot; null once the queue is closed, or once
    // it is drained and empty.
    BlockSlot* Take() {
        std::unique_lock<std::mutex> hold(lock);
        while (!closed && !drained && queue.empty()) {
            ++sleeping;
            work.wait(hold);
            --sleeping;
            wakePending = false;
        }
        if (closed || queue.empty()) return nullptr;
        BlockSlot* slot = PopFirst();
        const bool wake = !queue.empty() && WakeOne();
        hold.unlock();
        if (wake) work.notify_one();
        return slot;
    }
    // No slot will be pushed again: a thread that finds nothing left may
    // go (and give its workspace back) while the others finish.
    void Drain() {
        {
            std::lock_guard<std::mutex> hold(lock);
            drained = true;
        }
        work.notify_all();
    }
    // A queued slot nobody has taken yet, for a caller without threads.
    BlockSlot* TakeIfQueued() {
        std::lock_guard<std::mutex> hold(lock);
        if (queue.empty()) return nullptr;
        return PopFirst();
    }
    // Waits a while for slot; true once it is decoded.
    bool WaitReady(BlockSlot* slot) {
        std::unique_lock<std::mutex> hold(lock);
        waitedFor = slot;
        const bool ready = done.wait_for(hold, kPollInterval, [&] { return slot->ready; });
        waitedFor = nullptr;
        return ready;
    }
    size_t Waiting() {
        std::lock_guard<std::mutex> hold(lock);
        return queue.size();
    }
    // Takes slot back: out of the queue when no thread has it yet, or once
    // the thread that has it is done with it.
    void Withdraw(BlockSlot* slot) {
        std::unique_lock<std::mutex> hold(lock);
        if (queue.erase(slot) != 0) return;
        waitedFor = slot;
        done.wait(hold, [&] { return slot->ready; });
        waitedFor = nullptr;
    }
    // f(slot) for each of slots that is decoded, under one hold of the lock.
    template <typename F>
    void ForEachReady(const std::deque<BlockSlot*>& slots, F f) {
        std::lock_guard<std::mutex> hold(lock);
        for (BlockSlot* slot : slots) {
            if (slot->ready) f(*slot);
        }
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
    // Whether a sleeping thread is to be woken for a slot just queued (under
    // the lock). One wake at a time: the thread woken wakes the next while
    // slots wait, so the calling thread, which reads the blocks for every
    // thread, makes one system call for a run of blocks instead of one per
    // block (on the Shift-JIS folder those took a sixth of its time).
    bool WakeOne() {
        if (sleeping == 0 || wakePending) return false;
        wakePending = true;
        return true;
    }

    BlockSlot* PopFirst() {
        BlockSlot* slot = *queue.begin();
        queue.erase(queue.begin());
        return slot;
    }

    std::mutex lock;
    std::condition_variable work;
    std::condition_variable done;
    std::set<BlockSlot*, LongestFirst> queue;
    BlockSlot* waitedFor = nullptr;  // the slot the calling thread waits for
    unsigned sleeping = 0;           // decoder threads waiting for a slot
    bool wakePending = false;        // one of them is being woken
    bool closed = false;
    bool drained = false;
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

    ReadResult Run() {
        const unsigned threadCount = std::max(1u, options.threads);
        slotBudget = (2 * size_t{threadCount} + 2) * BlockSlot::MaxClaim();
        maxThreads = threadCount;
        ThreadsStopper stopper{queue, threads};
        threads.Start(0, [this](unsigned) { DecodeLoop(); });
        if (threadCount >= 2) ReadEarly();
        ReadResult result = Loop();
        // The table the run leaves is the sequential reader's.
        if (unapplied && options.lzpTable != nullptr) ApplyDecodedBytes(*block, table, setEntries);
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
        for (;;) {
            if (Cancelled()) return {ReadError::Cancelled, "the extraction was cancelled"};
            if (threads.StopRequested()) return threads.FirstError();
            while (!planned && steps.size() < stepLimit) {
                BlockSlot* slot = SlotForPlan();
                const ExtractionPlan::Advance advance = plan.Next(steps, slot);
                if (advance == ExtractionPlan::Advance::Done) PlanDone();
                if (advance == ExtractionPlan::Advance::SlotRead) {
                    Dispatch(slot);
                    inFlight.push_back(slot);
                }
                if (advance == ExtractionPlan::Advance::EarlyRead) {
                    inFlight.push_back(plan.EarlySlot());
                }
                if (advance == ExtractionPlan::Advance::NeedSlot) break;
            }
            RunSteps();
            if (planned && steps.empty()) return {};
        }
    }

    // The first blocks of the longest members, as many as there are
    // threads, are read and queued before anything else (see
    // archive/ExtractionPlan.h): the longest blocks can only be decoded first
    // among the blocks read.
    void ReadEarly() {
        size_t blocks = maxThreads;
        for (size_t listed : plan.EarlyCandidates(maxThreads)) {
            while (blocks != 0) {
                BlockSlot* slot = SlotForPlan();
                if (slot == nullptr) return;
                if (!plan.ReadEarly(listed, *slot)) break;
                Dispatch(slot);
                --blocks;
            }
        }
    }

    // Every block is read. No idle slot is needed again (unless a failure in
    // a solid archive plans again, which then allocates afresh), so their
    // buffers go back now, and those of the slots the steps return as they
    // return, while the decoder threads still work, instead of all at once
    // after the last block. An ordinary archive is never planned again: its
    // threads may leave as they run out of blocks.
    void PlanDone() {
        planned = true;
        for (BlockSlot* slot : freeSlots) {
            slot->Release();
            Account(*slot, slot->Footprint());
        }
        if (!archive.solid) queue.Drain();
    }

    // A slot for the plan's next block (the last free one), or null while
    // the slots hold so much that a block of the largest size could pass
    // the bound.
    BlockSlot* SlotForPlan() {
        if (held + BlockSlot::MaxClaim() > slotBudget) SettleDecoded();
        if (freeSlots.empty()) {
            if (held + BlockSlot::MaxClaim() > slotBudget) return nullptr;
            slots.push_back(std::make_unique<BlockSlot>());
            ReturnSlot(slots.back().get());
        }
        if (!Fits(*freeSlots.back())) MakeRoomNearTheBound();
        BlockSlot* slot = freeSlots.back();
        return Fits(*slot) ? slot : nullptr;
    }

    // Near the bound: the idle slot that holds the most (it needs the least
    // more) goes last, to be taken, and the other idle slots give their
    // buffers back, the largest first, only until it fits. Small buffers,
    // which free little room and are reused most often, are kept instead of
    // being freed and allocated again block after block.
    void MakeRoomNearTheBound() {
        const auto holdsLess = [](const BlockSlot* a, const BlockSlot* b) {
            return a->claimed < b->claimed;
        };
        std::iter_swap(std::max_element(freeSlots.begin(), freeSlots.end(), holdsLess),
                       freeSlots.end() - 1);
        const BlockSlot& taken = *freeSlots.back();
        std::vector<BlockSlot*> idle(freeSlots.begin(), freeSlots.end() - 1);
        std::sort(idle.begin(), idle.end(),
                  [&](const BlockSlot* a, const BlockSlot* b) { return holdsLess(b, a); });
        for (BlockSlot* slot : idle) {
            if (Fits(taken)) return;
            slot->Release();
            Account(*slot, slot->Footprint());
        }
    }

    // Near the bound: a slot in flight claims what its block may come to
    // hold, room for literals and entries included; once decoded it holds
    // no more than its buffers, so its claim shrinks to them. Blocks decoded
    // while an earlier one is still decoding then leave room to read on.
    void SettleDecoded() {
        queue.ForEachReady(inFlight, [this](BlockSlot& slot) {
            if (slot.claimed > slot.Footprint()) Account(slot, slot.Footprint());
        });
    }

    // Whether slot may take a block of any size within the bound.
    bool Fits(const BlockSlot& slot) const {
        return held - slot.claimed + BlockSlot::MaxClaim() <= slotBudget;
    }

    void Account(BlockSlot& slot, size_t bytes) {
        held = held - slot.claimed + bytes;
        slot.claimed = bytes;
    }

    void ReturnSlot(BlockSlot* slot) {
        if (planned) slot->Release();
        Account(*slot, slot->Footprint());
        freeSlots.push_back(slot);
    }

    void Dispatch(BlockSlot* slot) {
        freeSlots.pop_back();
        Account(*slot, slot->Claim());
        if (slot->kind == BlockSlot::Kind::Plain && !archive.checksummed) {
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
    // and the plan could read ahead meanwhile, until a poll interval passes,
    // or until the run is cancelled (looked at before every block, however
    // many are decoded already).
    void RunSteps() {
        while (!steps.empty()) {
            if (steps.front().op == PlanStep::Op::NextBlock && (Cancelled() || !NextBlockReady())) {
                return;
            }
            const PlanStep step = std::move(steps.front());
            steps.pop_front();
            Execute(step);
        }
    }

    bool NextBlockReady() {
        BlockSlot* next = inFlight.front();
        if (queue.IsReady(next)) return true;
        if (!planned && steps.size() < stepLimit && SlotForPlan() != nullptr) return false;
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
                ++listed;
                current = step.member;
                memberOpen = true;
                crc = 0;
                outcome = ReadResult{};
                return;
            case PlanStep::Op::NextBlock:
                if (block != nullptr) {
                    if (unapplied) ApplyDecodedBytes(*block, table, setEntries);
                    ReturnSlot(block);
                }
                block = inFlight.front();
                inFlight.pop_front();
                blockOffset = 0;
                // The sequential reader reads no block of a member after its
                // failure: such a block leaves nothing in the table.
                unapplied = outcome.Ok() && !FinishInOrder(*block, table, setEntries);
                return;
            case PlanStep::Op::Reset:
                // What a block that ended its run left is emptied unread.
                unapplied = false;
                setEntries.Empty(table);
                return;
            case PlanStep::Op::Take:
                if (outcome.Ok() && !block->result.Ok()) Failed(block->result);
                if (outcome.Ok()) Deliver(*block, blockOffset, step.count);
                blockOffset += step.count;
                return;
            case PlanStep::Op::Skip:
                if (outcome.Ok() && !block->result.Ok()) Failed(block->result);
                blockOffset += step.count;
                return;
            case PlanStep::Op::Fail:
                // Planned: the plan has gone on as the sequential reader does.
                if (outcome.Ok()) outcome = step.failure;
                return;
            case PlanStep::Op::End:
                if (outcome.Ok() && step.count != PlanStep::kEndUnchecked && archive.checksummed &&
                    crc != archive.entries[current].crc) {
                    outcome = {ReadError::MemberCrc, "the member's bytes do not match its CRC-32"};
                }
                EndMember();
                stepLimit = std::min(kStepLimit, 2 * stepLimit);
                return;
        }
    }

    void Deliver(const BlockSlot& slot, uint32_t offset, uint32_t count) {
        const uint8_t* bytes = slot.Bytes() + offset;
        if (archive.checksummed) {
            // A whole block's value was taken where it was decoded.
            const bool whole = slot.crcMade && offset == 0 && count == slot.header.blockSize;
            crc = whole ? checksum.Combine(crc, 0, slot.crc, count)
                        : checksum.Update(bytes, count, crc);
        }
        try {
            sink.Write(current, bytes, count);
        } catch (const ReadFailure& failure) {
            Failed(failure.Result());
        }
    }

    void EndMember() {
        memberOpen = false;
        sink.End(current, outcome);
    }

    // A failure found while the member's bytes are dealt out. The sequential
    // reader stops reading the member there. An ordinary archive's next
    // member starts afresh at its own data whatever came before, so the
    // remaining steps of this one run on without effect. In a solid archive
    // the next member starts again at its own block, with the table as the
    // failure left it, where the plan had it go on in the blocks already
    // read: what was planned is dropped and planned again from there, with
    // few steps ahead while failures follow each other.
    void Failed(const ReadResult& failure) {
        outcome = failure;
        if (!archive.solid) return;
        steps.clear();
        for (BlockSlot* slot : inFlight) {
            queue.Withdraw(slot);
            ReturnSlot(slot);
        }
        inFlight.clear();
        plan.RestartAt(listed);
        planned = false;
        stepLimit = kRestartSteps;
        EndMember();
    }

    const ArchiveIndex& archive;
    ExtractionPlan plan;
    ExtractionSink& sink;
    const EngineOptions& options;
    std::vector<int32_t> ownTable;
    int32_t* table;
    LzpSetEntries setEntries;  // the entries of table that may hold a position

    DecodeQueue queue;
    DecoderThreads threads;
    std::unique_ptr<SlotDecoder> ownDecoder;  // when no thread could be started
    unsigned maxThreads = 1;
    // Slots are made as the plan needs them, while what they hold and may
    // come to hold stays within the bound.
    std::vector<std::unique_ptr<BlockSlot>> slots;
    std::vector<BlockSlot*> freeSlots;
    size_t slotBudget = 0;
    size_t held = 0;  // the slots' claims: in flight, what they may hold; idle, what they hold
    std::deque<BlockSlot*> inFlight;  // read, in the plan's order (not those read early)
    std::deque<PlanStep> steps;
    bool planned = false;  // the plan is Done
    size_t stepLimit = kStepLimit;
    size_t listed = 0;  // Begin steps carried out: the place in the list

    BlockSlot* block = nullptr;  // the current block
    bool unapplied = false;      // its entries are not in the table (it ended its run)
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
            // As in the sequential reader: the sizes the members declare
            // first, then the blocks' headers.
            ReadResult failure = ArchiveIndex::CheckSolidMembers(
                archive->totalSize, archive->dataAreaStart, source->Size());
            if (failure.Ok()) {
                try {
                    solidIndex = BlockIndex::ForSolidArchive(*source, *archive);
                } catch (const ReadFailure& thrown) {
                    failure = thrown.Result();
                }
            }
            if (!failure.Ok()) {
                FailEveryMember(members, sink, *archive, failure);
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

ReadResult ExtractionEngine::RunAll(ExtractionSink& sink, const EngineOptions& options) {
    std::vector<uint32_t> members(archive->Count());
    for (uint32_t i = 0; i < archive->Count(); ++i) members[i] = i;
    return Run(members, sink, options);
}

unsigned ExtractionEngine::DefaultThreads() {
    return ThreadGroup::Available();
}

bool ExtractionEngine::Gains(const ArchiveIndex& archive, const std::vector<uint32_t>& members,
                             unsigned threads) {
    if (threads < 2 || !archive.compressed) return false;
    uint64_t bytes = 0;
    size_t holding = 0;  // members with bytes
    for (uint32_t i : members) {
        if (i >= archive.Count() || archive.entries[i].size == 0) continue;
        bytes += std::min<uint64_t>(archive.entries[i].size, kMaxBwtLength + 1);
        if (++holding >= 2 || bytes > kMaxBwtLength) return true;
    }
    return false;
}

}  // namespace duv
