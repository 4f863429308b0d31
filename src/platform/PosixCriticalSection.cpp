// Critical sections as recursive mutexes living inside the caller's
// CRITICAL_SECTION storage.
#ifndef _WIN32
#include <mutex>
#include <new>

#include "platform/Win32.h"

namespace {

// The mutex is built inside the caller's storage, so it must fit there in size and alignment.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));

std::recursive_mutex* MutexOf(LPCRITICAL_SECTION section) {
    // Valid only once InitializeCriticalSection has constructed the mutex in this storage.
    return std::launder(reinterpret_cast<std::recursive_mutex*>(section->storage));
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    new (section->storage) std::recursive_mutex();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    // Ends the mutex's lifetime but frees no memory; no thread may still own it.
    MutexOf(section)->~recursive_mutex();
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    MutexOf(section)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    MutexOf(section)->unlock();
}
#endif
