/*
 * Implements the reads of the three sources and the strict read built on them. The file and memory
 * sources cut a request at their end, while the callback source only checks the count it gets
 * back. ReadExactly turns any shortfall into a Truncated failure.
 */
#include "stream/ByteSource.h"

#include <algorithm>
#include <cstring>

#include "stream/ReadFailure.h"

namespace duv {

void ByteSource::ReadExactly(uint64_t offset, void* destination, size_t count) const {
    Require(ReadAt(offset, destination, count) == count, ReadError::Truncated,
            "the archive ends inside a structure it claims");
}

std::shared_ptr<FileByteSource> FileByteSource::Open(const ByteString& path) {
    std::shared_ptr<FileByteSource> source(new FileByteSource());
    if (source->file.Open(path, ModeRead) == 0) return nullptr;
    // Taken once at opening; later reads are limited by this value even if the file grows.
    source->size = source->file.GetSize();
    return source;
}

size_t FileByteSource::ReadAt(uint64_t offset, void* destination, size_t count) const {
#ifdef _WIN32
    CriticalSection::Scope scope(lock);
#endif
    if (offset >= size) return 0;
    // Subtracting cannot wrap after the check above, whereas offset + count could. With size 100,
    // offset 90 and count 20, 10 bytes remain.
    count = size_t(std::min<uint64_t>(count, size - offset));
    auto* bytes = static_cast<uint8_t*>(destination);
    size_t done = 0;
    while (done < count) {
        // One positioned read per piece: the file pointer is never shared.
        const uint64_t at = offset + done;
        OVERLAPPED position{};
        position.Offset = DWORD(at);
        position.OffsetHigh = DWORD(at >> 32);
        // Capped at 1 GiB so that the length fits a DWORD; larger requests take several rounds.
        const DWORD piece = DWORD(std::min<size_t>(count - done, 0x40000000));
        DWORD got = 0;
        if (!ReadFile(const_cast<FileStream&>(file).GetHandle(), bytes + done, piece, &got,
                      &position)) {
            throw ReadFailure(ReadError::Io, "the archive file could not be read");
        }
        // The file may have shrunk since opening; without this exit the loop would never end.
        if (got == 0) break;
        done += got;
    }
    return done;
}

size_t MemoryByteSource::ReadAt(uint64_t offset, void* destination, size_t count) const {
    if (offset >= size) return 0;
    const size_t n = size_t(std::min<uint64_t>(count, size - offset));
    if (n != 0) std::memcpy(destination, data + offset, n);
    return n;
}

size_t CallbackByteSource::ReadAt(uint64_t offset, void* destination, size_t count) const {
    const size_t n = readAt(offset, destination, count);
    Require(n <= count, ReadError::Io, "the source returned more bytes than asked");
    return n;
}

}  // namespace duv
