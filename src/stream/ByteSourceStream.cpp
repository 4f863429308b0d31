#include "stream/ByteSourceStream.h"

#include "stream/ReadFailure.h"

namespace duv {

// A raw transfer never throws: a failing device reads as a short count.
uint32_t ByteSourceStream::Read(void* destination, uint32_t count) {
    if (source == nullptr) return 0;
    size_t got = 0;
    try {
        got = source->ReadAt(position, destination, count);
    } catch (const ReadFailure&) {
        got = 0;
    }
    position += got;
    if (got == 0 && count != 0) endFlag = 1;
    return uint32_t(got);
}

int32_t ByteSourceStream::Seek(uint64_t newPosition) {
    if (source == nullptr || newPosition > uint64_t(INT64_MAX)) return 0;
    position = newPosition;
    return 1;
}

}  // namespace duv
