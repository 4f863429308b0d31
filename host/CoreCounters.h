#pragma once
// Bookkeeping exports of the stand-in core.dll, for test hosts: how many
// blocks of the host's heap are live, how many my_alloc calls were made, and a
// switch that makes my_alloc fail as a host out of memory would.
#include <cstdint>

#include "plugin/HostHeap.h"

extern "C" {
// Blocks handed out by my_alloc and not yet freed.
DUV_CORE_API uint32_t core_live_blocks();
// my_alloc calls since load (failed ones included).
DUV_CORE_API uint32_t core_total_allocations();
// Byte count of the latest my_alloc call.
DUV_CORE_API uint32_t core_last_allocation_size();
// my_free calls with a pointer that my_alloc did not hand out or that was
// already freed (ignored, never passed on to the heap).
DUV_CORE_API uint32_t core_foreign_frees();
// After n more successful allocations, my_alloc returns null; n < 0 turns
// failure off again.
DUV_CORE_API void core_fail_after(int32_t n);
// Makes the calling thread the one the plug-in may call the heap functions
// from; calls from any other thread are counted.
DUV_CORE_API void core_set_owner_thread();
DUV_CORE_API uint32_t core_other_thread_calls();
}
