// The module's load and unload notification: the static objects are built and
// torn down by the runtime around it, so there is nothing left to do here.
#if defined(_WIN32)
#include "platform/Win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif
