#pragma once
// A byte source over a copy of some bytes that counts what is read from it,
// for tests that an archive is refused or skipped without reading its data.
#include <cstdint>
#include <utility>
#include <vector>

#include "stream/ByteSource.h"

namespace duv {

class CountingSource : public ByteSource {
  public:
    explicit CountingSource(std::vector<uint8_t> bytes)
        : bytes(std::move(bytes)), memory(this->bytes.data(), this->bytes.size()) {}
    uint64_t Size() const override { return memory.Size(); }
    size_t ReadAt(uint64_t offset, void* destination, size_t count) const override {
        const size_t got = memory.ReadAt(offset, destination, count);
        bytesRead += got;
        return got;
    }
    mutable uint64_t bytesRead = 0;

  private:
    std::vector<uint8_t> bytes;
    MemoryByteSource memory;
};

}  // namespace duv
