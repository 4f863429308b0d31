#pragma once
// The stream a member is extracted through: it passes the bytes on to the
// real destination (a file, or nothing when the archive is only tested) and
// takes no byte beyond the member's size, so damaged data that decode to more
// than the entry promises end the member with a short write instead of
// growing the file.
#include <cstdint>

#include "stream/Stream.h"

namespace duv {

class MemberSink : public Stream {
  public:
    // destination null: the bytes are counted and dropped.
    MemberSink(Stream* destination, uint64_t size) : destination(destination), limit(size) {}

    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override;
    int32_t Seek(uint64_t) override { return 0; }
    int64_t Tell() override { return static_cast<int64_t>(taken); }

    uint64_t Taken() const { return taken; }
    bool Overflowed() const { return overflowed; }

  private:
    Stream* destination;
    uint64_t limit;
    uint64_t taken = 0;
    bool overflowed = false;
};

}  // namespace duv
