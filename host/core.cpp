// The stand-in for the host's core library: the host's heap as the plug-in
// sees it (my_alloc, my_free, mem_copy_sse), with a record of every live block
// so test hosts can prove that nothing handed over is lost or freed twice.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "host/CoreCounters.h"

namespace {

struct HeapRecord {
    std::mutex lock;
    std::unordered_set<void*> live;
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
    void* block = std::malloc(count == 0 ? 1 : count);
    if (block != nullptr) r.live.insert(block);
    return block;
}

DUV_CORE_API void my_free(void* block) {
    if (block == nullptr) return;
    HeapRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.NoteCaller();
    if (r.live.erase(block) == 0) {
        ++r.foreignFrees;
        return;
    }
    std::free(block);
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
    return uint32_t(r.live.size());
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
