#pragma once
// Opens a small input the user names (a passphrase file, a list of
// patterns): a regular file, a terminal, or a pipe such as the one of a
// shell's "<(command)". A pipe is opened without waiting for a writer, so a
// FIFO nobody writes to reads as empty instead of blocking for ever; other
// devices (/dev/zero, /dev/urandom) are refused, since no line of theirs
// ends. "-" is standard input.
#include <cstdio>
#include <filesystem>
#include <string>

namespace duv {

class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with the reason in *error ("not a regular file", the system's).
    bool Open(const std::string& argument, std::string* error);

    std::FILE* Stream() const { return file; }

  private:
    std::FILE* file = nullptr;
    bool owned = false;
};

}  // namespace duv
