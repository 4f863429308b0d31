/*
 * Maps errno values to Win32 error codes through one switch, and stores the result as the last
 * error on request.
 */
#ifndef _WIN32
#include "platform/Win32Error.h"

#include <cerrno>

namespace duv {

// Several errno values share a code, so the mapping cannot be reversed. EIO gives the read fault
// even after a write; a caller wanting ERROR_WRITE_FAULT must set it itself.
DWORD Win32ErrorFromErrno(int e) {
    switch (e) {
        case 0:
            return NO_ERROR;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EBADF:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ELOOP:
            return ERROR_INVALID_NAME;
        case EIO:
            return ERROR_READ_FAULT;
        // An unlisted value still gives a non-zero code, so it cannot pass for NO_ERROR.
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

void SetLastErrorFromErrno(int e) {
    SetLastError(Win32ErrorFromErrno(e));
}

}  // namespace duv
#endif
