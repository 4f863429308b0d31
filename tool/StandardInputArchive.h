#pragma once
// "-" as the archive to read (gca list -, test -, extract -, cat -, info -):
// the reader seeks, so an archive that arrives through a pipe is first
// spooled to a temporary file that no other process can open and that
// nothing leaves behind (O_TMPFILE in $TMPDIR, else a 0600 file unlinked as
// soon as it is made), then read through its descriptor (/dev/fd/N). An
// archive redirected from a file (< pack.gca) is read where it is. The
// spool holds exactly the bytes that arrived, so every bound the reader
// keeps for an archive of that size holds for it, and a full disk stops the
// spooling with its reason.
//
// Not on Windows, where a file that deletes itself cannot be opened again
// by name: there "-" is refused with a message.
#include <filesystem>
#include <string>

namespace duv {

class StandardInputArchive {
  public:
    StandardInputArchive() = default;
    ~StandardInputArchive();
    StandardInputArchive(const StandardInputArchive&) = delete;
    StandardInputArchive& operator=(const StandardInputArchive&) = delete;

    // The path to open the archive by; false with the reason in *error.
    bool Open(std::filesystem::path* path, std::string* error);

  private:
    int spool = -1;
};

}  // namespace duv
