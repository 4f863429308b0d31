#pragma once
// A Stream over a ByteSource with a position of its own: the sequential
// reader reads an archive from any source through it. Reads are positioned
// reads of the source, so several of these may share one source across
// threads. Writing is refused (0 bytes taken).
#include <cstdint>
#include <memory>

#include "stream/ByteSource.h"
#include "stream/Stream.h"

namespace duv {

class ByteSourceStream : public Stream {
  public:
    // A null source makes a stream that is not open: every read gets 0 bytes.
    explicit ByteSourceStream(std::shared_ptr<const ByteSource> source)
        : source(std::move(source)) {}

    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    // Positions beyond the end are accepted, as for a file; reads there get 0.
    int32_t Seek(uint64_t newPosition) override;
    int64_t Tell() override { return int64_t(position); }

    bool IsOpen() const { return source != nullptr; }
    uint64_t GetSize() const { return source != nullptr ? source->Size() : 0; }
    const std::shared_ptr<const ByteSource>& Source() const { return source; }

  private:
    std::shared_ptr<const ByteSource> source;
    uint64_t position = 0;
};

}  // namespace duv
