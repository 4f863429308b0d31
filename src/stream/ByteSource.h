#pragma once
// Random-access input: "read n bytes at this offset" and a size. One source
// serves many readers at once: ReadAt keeps no position of its own and every
// implementation here may be called from several threads concurrently.
//
//   FileByteSource      a file opened through the platform layer; positioned
//                       reads (pread), with a lock around them on Win32
//   MemoryByteSource    a span over bytes the caller keeps alive
//   CallbackByteSource  two std::function callbacks (read-at and size), for
//                       file objects of a scripting language; as thread-safe
//                       as the callbacks are
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/CriticalSection.h"
#include "stream/ByteString.h"
#include "stream/FileStream.h"

namespace duv {

class ByteSource {
  public:
    virtual ~ByteSource() = default;

    virtual uint64_t Size() const = 0;
    // Copies up to count bytes from offset; fewer only where the source ends
    // (0 at or beyond Size). A failing device throws ReadFailure(Io).
    virtual size_t ReadAt(uint64_t offset, void* destination, size_t count) const = 0;

    // Exactly count bytes, or ReadFailure(Truncated).
    void ReadExactly(uint64_t offset, void* destination, size_t count) const;
};

class FileByteSource : public ByteSource {
  public:
    // Null when the path cannot be opened for reading.
    static std::shared_ptr<FileByteSource> Open(const ByteString& path);

    uint64_t Size() const override { return size; }
    size_t ReadAt(uint64_t offset, void* destination, size_t count) const override;

  private:
    FileByteSource() = default;

    FileStream file;
    uint64_t size = 0;
#ifdef _WIN32
    mutable CriticalSection lock;
#endif
};

class MemoryByteSource : public ByteSource {
  public:
    MemoryByteSource(const void* data, size_t size)
        : data(static_cast<const uint8_t*>(data)), size(size) {}

    uint64_t Size() const override { return size; }
    size_t ReadAt(uint64_t offset, void* destination, size_t count) const override;

  private:
    const uint8_t* data;
    size_t size;
};

class CallbackByteSource : public ByteSource {
  public:
    // readAt(offset, destination, count) returns the bytes copied, fewer only
    // at the end; it may throw ReadFailure(Io) for a failing source.
    using ReadAtFn = std::function<size_t(uint64_t, void*, size_t)>;
    using SizeFn = std::function<uint64_t()>;

    CallbackByteSource(ReadAtFn readAt, SizeFn size)
        : readAt(std::move(readAt)), size(std::move(size)) {}

    uint64_t Size() const override { return size(); }
    size_t ReadAt(uint64_t offset, void* destination, size_t count) const override;

  private:
    ReadAtFn readAt;
    SizeFn size;
};

}  // namespace duv
