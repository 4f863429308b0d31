#pragma once
// A file written under a temporary name next to its final path. Commit() moves
// it over the final path in one rename (replacing an existing file); a
// TemporaryFile destroyed without Commit() removes itself, so a failed write
// never leaves a truncated file under the final name.
#include <cstdio>
#include <string>

#include "writer/ByteSink.h"

namespace duv {

class TemporaryFile : public ByteSink {
  public:
    // Creates "<finalPath><tag>N.tmp" for the first free N; throws WriterError.
    TemporaryFile(const std::string& finalPath, const std::string& tag);
    ~TemporaryFile() override;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    using ByteSink::Write;
    void Write(const uint8_t* data, size_t count) override;
    // Overwrites bytes already written, at an offset below 2 GiB.
    void Patch(long offset, const std::vector<uint8_t>& bytes);
    // Appends everything written so far to another sink.
    void CopyTo(ByteSink& sink);
    // Flushes and closes the file, which can then be read under Path(); only
    // Commit() or removal follow. Throws WriterError.
    void Finish();
    // Finishes the file and renames it to finalPath; throws WriterError.
    void Commit(const std::string& finalPath);

    const std::string& Path() const { return path; }

  private:
    void Close();

    std::string path;
    std::FILE* file = nullptr;
    bool committed = false;
};

}  // namespace duv
