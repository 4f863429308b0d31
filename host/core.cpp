// The stand-in for the host's core library: the host's heap as the plug-in
// sees it (my_alloc, my_free, mem_copy_sse), with a record of every live block
// so test hosts can prove that nothing handed over is lost or freed twice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "host/CoreCounters.h"

namespace {

// The live blocks: an open-addressing table of pointers (linear probing,
// at most half full), 16 bytes a block where a node-based set takes 40; an
// archive's listing hands over one block per member, millions of them.
class BlockSet {
  public:
    size_t Size() const { return count; }

    // The most blocks live at once since the set was last empty.
    size_t Peak() const { return peak; }

    void Insert(void* block) {
        if ((count + 1) * 2 > slots.size()) Rehash(slots.empty() ? 64 : slots.size() * 2);
        slots[Find(block)] = block;
        ++count;
        if (count > peak) peak = count;
    }

    // False when block is not in the set.
    bool Erase(void* block) {
        if (slots.empty()) return false;
        size_t at = Find(block);
        if (slots[at] != block) return false;
        slots[at] = nullptr;
        --count;
        // Backward-shift deletion keeps every probe run unbroken.
        for (size_t next = (at + 1) & Mask(); slots[next] != nullptr; next = (next + 1) & Mask()) {
            const size_t home = Home(slots[next]);
            if (((next - home) & Mask()) >= ((next - at) & Mask())) {
                slots[at] = slots[next];
                slots[next] = nullptr;
                at = next;
            }
        }
        if (count == 0) {
            std::vector<void*>().swap(slots);  // the table's memory goes back too
            peak = 0;
        }
        return true;
    }

  private:
    size_t Mask() const { return slots.size() - 1; }
    size_t Home(void* block) const {
        return size_t((uintptr_t(block) >> 4) * 0x9E3779B97F4A7C15ull) & Mask();
    }
    // The slot holding block, else the empty slot where it would go.
    size_t Find(void* block) const {
        size_t at = Home(block);
        while (slots[at] != nullptr && slots[at] != block) at = (at + 1) & Mask();
        return at;
    }
    void Rehash(size_t size) {
        std::vector<void*> old(size, nullptr);
        old.swap(slots);
        for (void* block : old)
            if (block != nullptr) slots[Find(block)] = block;
    }

    std::vector<void*> slots;  // a power of two of them; null: empty
    size_t count = 0;
    size_t peak = 0;
};

constexpr size_t kManyBlocks = 1 << 16;

// Blocks of at most kSlotBytes: slots of large chunks, a live bit each, freed
// slots kept on a list threaded through them. A listing hands over one such
// block per member name, and a block of the system's heap with a record in
// BlockSet costs 48 bytes where a slot costs 16. Chunks go back to the system
// when the last slot does.
class SlotHeap {
  public:
    static constexpr size_t kSlotBytes = 16;

    size_t Live() const { return live; }

    void* Allocate() {
        if (freeList == nullptr) AddChunk();
        void* slot = freeList;
        freeList = *static_cast<void**>(slot);
        Chunk& chunk = *Owner(slot);
        const size_t index = size_t(static_cast<uint8_t*>(slot) - chunk.slots) / kSlotBytes;
        chunk.liveBits[index / 64] |= uint64_t(1) << (index % 64);
        ++live;
        return slot;
    }

    // False when block is no live slot of this heap.
    bool Free(void* block) {
        Chunk* chunk = Owner(block);
        if (chunk == nullptr) return false;
        const size_t offset = size_t(static_cast<uint8_t*>(block) - chunk->slots);
        if (offset % kSlotBytes != 0) return false;
        const size_t index = offset / kSlotBytes;
        uint64_t& word = chunk->liveBits[index / 64];
        const uint64_t bit = uint64_t(1) << (index % 64);
        if ((word & bit) == 0) return false;
        word &= ~bit;
        *static_cast<void**>(block) = freeList;
        freeList = block;
        if (--live == 0) Reset();
        return true;
    }

  private:
    static constexpr size_t kChunkSlots = 1 << 16;  // 1 MiB of slots

    struct Chunk {
        uint8_t* slots;
        std::vector<uint64_t> liveBits;
    };

    // The chunk whose slots hold p, or null (chunks are kept by address).
    Chunk* Owner(const void* p) {
        const uintptr_t at = uintptr_t(p);
        auto after =
            std::upper_bound(chunks.begin(), chunks.end(), at,
                             [](uintptr_t a, const Chunk& c) { return a < uintptr_t(c.slots); });
        if (after == chunks.begin()) return nullptr;
        Chunk& chunk = *(after - 1);
        return at < uintptr_t(chunk.slots) + kChunkSlots * kSlotBytes ? &chunk : nullptr;
    }

    void AddChunk() {
        auto* slots = static_cast<uint8_t*>(std::malloc(kChunkSlots * kSlotBytes));
        if (slots == nullptr) throw std::bad_alloc();
        auto at =
            std::upper_bound(chunks.begin(), chunks.end(), uintptr_t(slots),
                             [](uintptr_t a, const Chunk& c) { return a < uintptr_t(c.slots); });
        chunks.insert(at, Chunk{slots, std::vector<uint64_t>(kChunkSlots / 64, 0)});
        for (size_t i = kChunkSlots; i-- > 0;) {
            void* slot = slots + i * kSlotBytes;
            *static_cast<void**>(slot) = freeList;
            freeList = slot;
        }
    }

    void Reset() {
        for (Chunk& chunk : chunks) std::free(chunk.slots);
        chunks.clear();
        freeList = nullptr;
    }

    std::vector<Chunk> chunks;
    void* freeList = nullptr;
    size_t live = 0;
};

struct HeapRecord {
    std::mutex lock;
    BlockSet live;
    SlotHeap small;
    uint32_t totalAllocations = 0;
    uint32_t lastAllocationSize = 0;
    uint32_t foreignFrees = 0;
    int64_t allocationsBeforeFailure = -1;  // negative: never fail
    bool ownerSet = false;
    std::thread::id owner;
    uint32_t otherThreadCalls = 0;

    // Under the lock: counts a call from a thread other than the owner.
    void NoteCaller() {
        if (ownerSet && std::this_thread::get_id() != owner) ++otherThreadCalls;
    }
};

HeapRecord& Record() {
    static HeapRecord* record = new HeapRecord;  // outlives every static destructor
    return *record;
}

}  // namespace

extern "C" {

// A zero-byte request still yields a unique pointer that my_free accepts.
DUV_CORE_API void* my_alloc(uint32_t count) {
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.NoteCaller();
    ++r.totalAllocations;
    r.lastAllocationSize = count;
    if (r.allocationsBeforeFailure == 0) return nullptr;
    if (r.allocationsBeforeFailure > 0) --r.allocationsBeforeFailure;
    if (count <= SlotHeap::kSlotBytes) return r.small.Allocate();
    void* block = std::malloc(count);
    if (block != nullptr) r.live.Insert(block);
    return block;
}

DUV_CORE_API void my_free(void* block) {
    if (block == nullptr) return;
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.NoteCaller();
    if (r.small.Free(block)) return;
    const bool many = r.live.Peak() >= kManyBlocks;
    if (!r.live.Erase(block)) {
        ++r.foreignFrees;
        return;
    }
    std::free(block);
#if defined(__GLIBC__)
    // With the last of many blocks back (a listing of millions of names), the
    // heap returns its free pages to the system instead of keeping them.
    if (many && r.live.Size() == 0) malloc_trim(0);
#else
    (void)many;
#endif
}

DUV_CORE_API void mem_copy_sse(void* destination, const void* source, uint32_t count) {
    {
        HeapRecord& r = Record();
        std::lock_guard<std::mutex> guard(r.lock);
        r.NoteCaller();
    }
    if (count != 0) std::memcpy(destination, source, count);
}

DUV_CORE_API uint32_t core_live_blocks() {
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    return uint32_t(r.live.Size() + r.small.Live());
}

DUV_CORE_API uint32_t core_total_allocations() {
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.totalAllocations;
}

DUV_CORE_API uint32_t core_last_allocation_size() {
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.lastAllocationSize;
}

DUV_CORE_API uint32_t core_foreign_frees() {
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.foreignFrees;
}

DUV_CORE_API void core_fail_after(int32_t n) {
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.allocationsBeforeFailure = n;
}

DUV_CORE_API void core_set_owner_thread() {
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.ownerSet = true;
    r.owner = std::this_thread::get_id();
}

DUV_CORE_API uint32_t core_other_thread_calls() {
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.otherThreadCalls;
}

}  // extern "C"
