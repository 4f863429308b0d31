/*
 * Keeps one memfd open for the object's lifetime and rewrites it in place, so the path stays the
 * same across inputs.
 */
#include "fuzz/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace duv {

MemoryFile::MemoryFile() {
    fd = memfd_create("gca-fuzz-input", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    path = "/proc/self/fd/" + std::to_string(fd);
}

MemoryFile::~MemoryFile() {
    if (fd >= 0) close(fd);
}

void MemoryFile::Replace(const uint8_t* data, size_t size) {
    // Without this cut, a shorter input would keep the tail of a longer one.
    if (ftruncate(fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) std::abort();
        done += size_t(n);
    }
}

}  // namespace duv
