#pragma once
// A member's output file as the Stream the archive reader extracts into: an
// AtomicFile, so the file appears under its name only when it is complete.
// A write the file does not take ends the member with a short write; the
// reason stays in LastError.
#include <cstdint>

#include "output/AtomicFile.h"
#include "stream/Stream.h"

namespace duv {

class MemberFile : public Stream {
  public:
    bool Create(const SafeFolder& folder, const NativeName& name, OutputError* error) {
        return file.Create(folder, name, error);
    }
    bool Commit(bool replace, OutputError* error) { return file.Commit(replace, error); }
    void Discard() { file.Discard(); }
    const OutputError& LastError() const { return lastError; }

    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        return file.Write(source, count, &lastError) ? count : 0;
    }
    int32_t Seek(uint64_t) override { return 0; }
    int64_t Tell() override { return static_cast<int64_t>(file.Size()); }

  private:
    AtomicFile file;
    OutputError lastError;
};

}  // namespace duv
