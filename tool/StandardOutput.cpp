#include "tool/StandardOutput.h"

#include <cerrno>
#include <cstdio>

#include "output/CleanupRegistry.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace duv {

StandardOutput::StandardOutput() {
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

uint32_t StandardOutput::Write(const void* source, uint32_t count) {
    // After an interrupt no more bytes go out: the run ends between writes
    // and standard output carries nothing but whole writes of member bytes.
    if (cleanup::StopRequested()) {
        if (!error) error = EINTR;
        return 0;
    }
    errno = 0;
    const size_t put = std::fwrite(source, 1, count, stdout);
    if (put < count && !error) error = errno ? errno : EIO;
    written += put;
    return static_cast<uint32_t>(put);
}

}  // namespace duv
