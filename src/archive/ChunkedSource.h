#pragma once
// One reader's positioned reads going forward through a source, served from
// the chunk of it read last: a run of small blocks (a head, the rest of a
// header and a payload each) costs one read of the source per chunk instead
// of three per block. Reads of a chunk's size or more go to the source
// directly. Unlike the sources it wraps, it keeps the chunk: one thread's.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "stream/ByteSource.h"

namespace duv {

class ChunkedSource : public ByteSource {
  public:
    explicit ChunkedSource(const ByteSource& source) : source(source) {}

    uint64_t Size() const override { return source.Size(); }
    size_t ReadAt(uint64_t offset, void* destination, size_t count) const override;

  private:
    const ByteSource& source;
    mutable std::unique_ptr<uint8_t[]> chunk;  // made at the first small read
    mutable uint64_t chunkStart = 0;
    mutable size_t chunkLength = 0;  // what the source had there (less at its end)
};

}  // namespace duv
