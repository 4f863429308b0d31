// The calling thread's last-error code, as the Win32 calls leave it.
#ifndef _WIN32
#include "platform/Win32.h"

namespace {
thread_local DWORD lastError = 0;
}  // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}
#endif
