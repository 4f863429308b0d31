#pragma once
// Windows system error codes mapped to the errno values the output layer
// reports on every system.
#ifdef _WIN32
#include <windows.h>

namespace duv {

int ErrnoFromWindows(DWORD code);

}  // namespace duv
#endif
