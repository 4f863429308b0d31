#pragma once
// Translation of the system's errno values into Win32 error codes.
#ifndef _WIN32
#include "platform/Win32.h"

namespace duv {

// The Win32 code for errno value e. ENOENT becomes ERROR_FILE_NOT_FOUND; a
// caller that knows the folder is missing reports ERROR_PATH_NOT_FOUND itself.
DWORD Win32ErrorFromErrno(int e);

// Sets the last error from errno value e.
void SetLastErrorFromErrno(int e);

}  // namespace duv
#endif
