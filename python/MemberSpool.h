#pragma once
// Where an archive being written from Python keeps its members' bytes until
// it is written at close(): write() copies the file it is given here at once
// (as zipfile reads a file when it is written, so a file changed or removed
// afterwards is stored as it was), and writestr() its bytes, so members cost
// no memory while they wait. The spool is a SpoolFile: mode 0600 with no name
// (gone with the process, however it ends), in the folder of the archive it
// is for, so a large one lands on the file system that will hold the archive.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "output/SpoolFile.h"

namespace duv::python {

class MemberSpool {
  public:
    // Throws ModuleError (OsError) when no spool can be made in folder.
    explicit MemberSpool(const std::filesystem::path& folder);

    // The bytes' place in the spool: (offset, length). Throws ModuleError
    // (OsError) when the file cannot be read or the spool cannot be written.
    std::pair<uint64_t, uint64_t> AppendFile(const std::filesystem::path& file);
    std::pair<uint64_t, uint64_t> Append(const void* bytes, size_t count);

    const std::shared_ptr<SpoolFile>& File() const { return file; }

  private:
    void Write(const void* bytes, size_t count, const std::filesystem::path& source);

    std::mutex lock;  // threads that add members to one archive take turns
    std::shared_ptr<SpoolFile> file;
};

}  // namespace duv::python
