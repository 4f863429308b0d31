#pragma once
// A stream that collects the bytes written to it in memory. It reserves at
// most a bounded part of the size it is told to expect, so a hostile entry
// that claims a huge size costs memory only as its data really decode.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "stream/Stream.h"

namespace duv::python {

class StringSink : public Stream {
  public:
    explicit StringSink(uint64_t expected) {
        bytes.reserve(static_cast<size_t>(std::min<uint64_t>(expected, kMaxReserve)));
    }

    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        bytes.append(static_cast<const char*>(source), count);
        return count;
    }
    int32_t Seek(uint64_t) override { return 0; }
    int64_t Tell() override { return static_cast<int64_t>(bytes.size()); }

    std::string Take() { return std::move(bytes); }

  private:
    static constexpr uint64_t kMaxReserve = uint64_t(64) << 20;
    std::string bytes;
};

}  // namespace duv::python
