/*
 * Turns the name a user gives into an open stdio stream, or into a reason for refusing it. The
 * kind of file is checked before anything is opened, and a FIFO takes its own route through a
 * descriptor. The destructor closes what was opened here and leaves standard input alone.
 */
#include "tool/InputFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "text/NativePath.h"
#include "tool/Terminal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace duv {
namespace fs = std::filesystem;

InputFile::~InputFile() {
    if (file && owned) std::fclose(file);
}

bool InputFile::Open(const std::string& argument, std::string* error) {
    if (argument == "-") {
        file = stdin;
        return true;
    }
    const fs::path path = FileSystemPath(PathFromArgument(argument));
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) {
        *error = ec.message();
        return false;
    }
#ifndef _WIN32
    if (fs::is_fifo(status)) {
        // O_NONBLOCK: the open returns at once even when no writer has the
        // pipe open; reads block again, and see the end when none has.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
            !(file = fdopen(fd, "rb"))) {
            *error = std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        owned = true;
        return true;
    }
#endif
    if (!fs::is_regular_file(status) && !fs::is_character_file(status)) {
        *error = "not a regular file";
        return false;
    }
    file = OpenFileForReading(path);
    if (!file) {
        *error = std::strerror(errno);
        return false;
    }
    owned = true;
    // A terminal is a character device too, and telling it from /dev/zero takes an open stream.
    // owned is already set, so the destructor closes a device refused here.
    if (fs::is_character_file(status) && !IsTerminal(file)) {
        *error = "not a regular file";
        return false;
    }
    return true;
}

}  // namespace duv
