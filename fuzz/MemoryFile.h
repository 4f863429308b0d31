#pragma once
// A file in memory with an ordinary path, for fuzz targets whose entry point
// opens an archive by name: the input is written into an anonymous memory
// file (memfd) and reached as /proc/self/fd/<n>, so no input touches the disk
// and every open sees a fresh file offset.
#include <cstddef>
#include <cstdint>
#include <string>

namespace duv {

class MemoryFile {
  public:
    MemoryFile();  // aborts when no memory file can be made
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Makes the file hold exactly these bytes.
    void Replace(const uint8_t* data, size_t size);
    const std::string& Path() const { return path; }

  private:
    int fd = -1;
    std::string path;
};

}  // namespace duv
