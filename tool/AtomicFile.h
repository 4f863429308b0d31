#pragma once
// An output file that appears under its name only when it is complete. The
// bytes go to a new temporary file in the target's own folder (so the final
// rename never crosses file systems); Commit renames it into place, and a
// file that is never committed is removed, so a failed member leaves nothing
// behind under its name. It is a Stream, so the archive reader can extract
// straight into it without holding the member in memory.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "stream/Stream.h"

namespace duv {

class AtomicFile : public Stream {
  public:
    AtomicFile() = default;
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file next to target (whose folder must exist).
    bool Create(const std::filesystem::path& target, std::string* error);

    // Flushes and renames the file to its target. Without replace an existing
    // target is kept and Commit fails. Either way the temporary file is gone.
    bool Commit(bool replace, std::string* error);
    void Discard();

    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void* source, uint32_t count) override;
    int32_t Seek(uint64_t position) override;
    int64_t Tell() override { return static_cast<int64_t>(written); }

    uint64_t BytesWritten() const { return written; }
    const std::filesystem::path& TemporaryPath() const { return temporary; }

  private:
    bool CloseFile();

    std::FILE* file = nullptr;
    std::filesystem::path target;
    std::filesystem::path temporary;
    uint64_t written = 0;
};

}  // namespace duv
