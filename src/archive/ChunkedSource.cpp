#include "archive/ChunkedSource.h"

#include <algorithm>
#include <cstring>

namespace duv {
namespace {

// Enough for dozens of small members' blocks, small beside a block slot.
constexpr size_t kChunkSize = 256 * 1024;

}  // namespace

size_t ChunkedSource::ReadAt(uint64_t offset, void* destination, size_t count) const {
    const bool held = chunk != nullptr && offset >= chunkStart &&
                      offset - chunkStart <= chunkLength &&
                      count <= chunkLength - (offset - chunkStart);
    if (!held) {
        if (count >= kChunkSize) return source.ReadAt(offset, destination, count);
        if (chunk == nullptr) chunk.reset(new uint8_t[kChunkSize]);
        chunkLength = 0;  // a read that throws leaves no chunk
        chunkLength = source.ReadAt(offset, chunk.get(), kChunkSize);
        chunkStart = offset;
    }
    // Past the source's end the chunk is short, and so is this read.
    const size_t inChunk = size_t(offset - chunkStart);
    const size_t n = std::min(count, chunkLength - std::min(chunkLength, inChunk));
    if (n != 0) std::memcpy(destination, chunk.get() + inChunk, n);
    return n;
}

}  // namespace duv
