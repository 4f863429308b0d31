#pragma once
// The process's table of open files and their share modes. Every open of a
// file is checked against the others, as Windows does: the new access must be
// allowed by the share mode of every open already there, and the access of
// every open already there must be allowed by the new share mode. A conflict
// makes the open fail with ERROR_SHARING_VIOLATION.
#ifndef _WIN32
#include <cstdint>

#include "platform/Win32.h"

namespace duv {

struct FileIdentity {
    uint64_t device;
    uint64_t inode;
    bool operator==(const FileIdentity&) const = default;
};

class ShareTable {
  public:
    // Records an open with access (GENERIC_READ / GENERIC_WRITE bits) and share
    // mode (FILE_SHARE_* bits); returns its ticket, or 0 on a conflict.
    static uint64_t Acquire(FileIdentity file, DWORD access, DWORD share);
    static void Release(FileIdentity file, uint64_t ticket);
};

}  // namespace duv
#endif
