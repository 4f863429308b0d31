/*
 * Keeps a fixed table of the temporary files that must be deleted if the process is interrupted,
 * and the flag that asks running work to stop. Register fills a slot, Unregister frees it, and
 * RemoveAllNow deletes what the slots in use name. Fixed arrays and lock-free atomics let the
 * removal run without allocating or waiting for a lock.
 */
#include "output/CleanupRegistry.h"

#include <atomic>
#include <cstring>

#include "output/SafeFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace duv::cleanup {
namespace {

// A run writes one member at a time (the writer two files at once); the table
// leaves room for parallel writers.
constexpr int kSlots = 64;

// kFilling marks a slot that is claimed but whose name is not yet complete; RemoveAllNow skips it.
enum SlotState : int { kFree = 0, kFilling = 1, kInUse = 2 };

struct Slot {
    std::atomic<int> state{kFree};
#ifdef _WIN32
    wchar_t path[1024];
#else
    // Only the number is stored, so the descriptor must stay open until Unregister.
    int folder = -1;
    char name[256];
#endif
};

Slot slots[kSlots];
std::atomic<bool> stopRequested{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads these");

}  // namespace

int Register(const SafeFolder& folder, const std::filesystem::path::string_type& name) {
#ifdef _WIN32
    const std::wstring full = folder.Path().native() + L"\\" + name;
    if (full.size() >= std::size(slots[0].path)) return -1;
#else
    // A name of 255 bytes still fits with its terminating null; a longer one gives -1, which
    // Unregister ignores.
    if (name.size() >= sizeof slots[0].name) return -1;
#endif
    for (int i = 0; i < kSlots; ++i) {
        // Reset each round, because a failed exchange overwrites it with the state found.
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
#ifdef _WIN32
        std::wmemcpy(slots[i].path, full.c_str(), full.size() + 1);
#else
        slots[i].folder = folder.Descriptor();
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
#endif
        // Stored last, so whoever sees kInUse also sees the whole name.
        slots[i].state.store(kInUse);
        return i;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree);
}

void RequestStop() {
    stopRequested.store(true);
}

bool StopRequested() {
    return stopRequested.load(std::memory_order_relaxed);
}

void RemoveAllNow() {
    for (Slot& slot : slots) {
        if (slot.state.load() != kInUse) continue;
#ifdef _WIN32
        DeleteFileW(slot.path);
#else
        unlinkat(slot.folder, slot.name, 0);
#endif
    }
}

}  // namespace duv::cleanup
