#pragma once
// Standard output as a Stream, for members extracted to it (gca cat, extract
// --stdout). It is switched to binary mode on Windows, so that no byte of a
// member is turned into a line end.
#include <cstdint>

#include "stream/Stream.h"

namespace duv {

class StandardOutput : public Stream {
  public:
    StandardOutput();

    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override;
    int32_t Seek(uint64_t) override { return 0; }
    int64_t Tell() override { return static_cast<int64_t>(written); }

    // The errno of the first failed write (0: none).
    int Error() const { return error; }

  private:
    uint64_t written = 0;
    int error = 0;
};

}  // namespace duv
