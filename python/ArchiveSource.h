#pragma once
// Where the reader takes an archive from: a file named by its path, or the
// bytes of a Python file object. The reader opens archives by path, so a file
// object's bytes are copied into a private temporary file that lives as long
// as the source; a reader that takes read-at and size callbacks will take
// them from here instead, without a change to the sessions above.
#include <filesystem>
#include <string>

#include "stream/ByteString.h"

namespace duv::python {

class ArchiveSource {
  public:
    // Throws ModuleError (OsError) for a path that is missing or a folder.
    static ArchiveSource FromPath(const std::filesystem::path& path);
    // Throws ModuleError (OsError) when no temporary file can be written.
    static ArchiveSource FromBytes(const std::string& bytes);

    ArchiveSource() = default;
    ~ArchiveSource();
    ArchiveSource(ArchiveSource&& other) noexcept;
    ArchiveSource& operator=(ArchiveSource&& other) noexcept;
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    // The path in the form the reader opens.
    ByteString ReaderPath() const;
    const std::filesystem::path& Path() const { return path; }

  private:
    std::filesystem::path path;
    bool temporary = false;  // removed with the source
};

}  // namespace duv::python
