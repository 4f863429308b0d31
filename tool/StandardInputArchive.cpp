/*
 * Gives the archive on standard input a path it can be opened by. A regular file is used through
 * /dev/fd/0, a terminal is refused, and anything else is copied to its end into a temporary file
 * reached through its descriptor. The object owns that descriptor and closes it when destroyed, so
 * it must live until the path has been opened. On Windows Open fails with a message.
 */
#include "tool/StandardInputArchive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tool/Interrupt.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duv {
namespace fs = std::filesystem;

#ifdef _WIN32
StandardInputArchive::~StandardInputArchive() = default;

bool StandardInputArchive::Open(fs::path*, std::string* error) {
    *error = "an archive cannot be read from standard input on Windows: give its path";
    return false;
}
#else
namespace {

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// A file only this process can reach: no name, or a name gone at once.
int CreateSpool(std::string* error) {
    const std::string folder = TemporaryFolder();
#ifdef O_TMPFILE
    // O_EXCL here keeps the unnamed file from being linked to a name later. Where the folder's
    // file system does not support O_TMPFILE, open fails and the named file below is tried.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = folder + "/.gca-stdin-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    // Without its name the file lives on until the descriptor is closed, so nothing has to be
    // removed afterwards.
    if (fd < 0 || unlink(name.c_str()) != 0) {
        *error = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        const ssize_t put = write(fd, data, count);
        // A signal that does not ask the run to stop only repeats the write; after a request to
        // stop the write counts as failed.
        if (put < 0 && errno == EINTR && !Interrupt::Requested()) continue;
        if (put <= 0) return false;
        data += put;
        count -= size_t(put);
    }
    return true;
}

}  // namespace

StandardInputArchive::~StandardInputArchive() {
    if (spool >= 0) close(spool);
}

bool StandardInputArchive::Open(fs::path* path, std::string* error) {
    struct stat info;
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
        *path = "/dev/fd/0";
        return true;
    }
    if (isatty(STDIN_FILENO)) {
        *error = "standard input is a terminal: pipe or redirect the archive into it";
        return false;
    }
    spool = CreateSpool(error);
    if (spool < 0) return false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        if (Interrupt::Requested()) {
            *error = "interrupted";
            return false;
        }
        const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0) break;
        // Goes back to the interrupt check at the top, which ends the copy if the signal was a
        // request to stop.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (!WriteAll(spool, buffer.data(), size_t(got))) {
            *error = std::string("cannot spool standard input to ") + TemporaryFolder() + ": " +
                     std::strerror(errno ? errno : EIO);
            return false;
        }
    }
    *path = "/dev/fd/" + std::to_string(spool);
    return true;
}
#endif

}  // namespace duv
