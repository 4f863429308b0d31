#include "tool/StandardOutput.h"

#include <cerrno>
#include <cstdio>

#include "output/CleanupRegistry.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace duv {

StandardOutput::StandardOutput() {
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

uint32_t StandardOutput::Write(const void* source, uint32_t count) {
    // After an interrupt no more bytes go out: the run ends between writes,
    // and standard output carries nothing but member bytes.
    if (cleanup::StopRequested()) {
        if (!error) error = EINTR;
        return 0;
    }
#ifdef _WIN32
    errno = 0;
    const size_t put = std::fwrite(source, 1, count, stdout);
    if (put < count && !error) error = errno ? errno : EIO;
#else
    // Straight to the descriptor, unbuffered: what the reader hands over is
    // out when Write returns, and no stdio buffer is left to flush (or lose)
    // when a second interrupt ends the process at once.
    const char* bytes = static_cast<const char*>(source);
    size_t put = 0;
    while (put < count) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes + put, count - put);
        if (n > 0) {
            put += size_t(n);
        } else if (n < 0 && errno == EINTR && !cleanup::StopRequested()) {
            continue;
        } else {
            if (!error) error = n < 0 ? errno : EIO;
            break;
        }
    }
#endif
    written += put;
    return static_cast<uint32_t>(put);
}

}  // namespace duv
