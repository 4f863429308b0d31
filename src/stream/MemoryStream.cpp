/*
 * Copies bytes between callers and an attached buffer through one cursor that Read, Write and Seek
 * share. The cursor stays between start and start + length, so length - position cannot wrap, and
 * it is 0 while detached.
 */
#include "stream/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace duv {
namespace {
constexpr uint64_t kMaxPosition = 0x7FFFFFFF;
}  // namespace

int32_t MemoryStream::Attach(void* buffer, uint32_t bufferLength) {
    start = static_cast<uint8_t*>(buffer);
    cursor = start;
    length = buffer != nullptr ? bufferLength : 0;  // no bytes behind a null buffer
    endFlag = 0;
    return 1;
}

void MemoryStream::Detach() {
    length = 0;
    start = nullptr;
    cursor = nullptr;
}

uint32_t MemoryStream::Read(void* destination, uint32_t count) {
    const auto position = static_cast<uint32_t>(cursor - start);
    const uint32_t n = std::min(count, length - position);
    if (n != 0) std::memcpy(destination, cursor, n);
    cursor += n;
    // Set on reaching the end, not only on passing it: at 8 of 10 bytes, a full read of 2 sets it.
    if (position + n >= length) endFlag = 1;
    return n;
}

uint32_t MemoryStream::Write(const void* source, uint32_t count) {
    const auto position = static_cast<uint32_t>(cursor - start);
    const uint32_t n = std::min(count, length - position);
    if (n != 0) std::memcpy(cursor, source, n);
    cursor += n;
    if (position + n >= length) endFlag = 1;
    return n;
}

int32_t MemoryStream::Seek(uint64_t position) {
    if (position > kMaxPosition) return 0;
    // The position just past the last byte is refused too, and the cursor stays where it was.
    if (position >= length) {
        endFlag = 1;
        return 0;
    }
    cursor = start + position;
    endFlag = 0;
    return 1;
}

int64_t MemoryStream::Tell() {
    return cursor - start;
}

}  // namespace duv
