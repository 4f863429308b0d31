#pragma once
// An ExtractionSink that copies each piece into the caller's buffer, one after
// the other, as the reader's memory stream would, and keeps the member's
// outcome.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/ExtractionEngine.h"
#include "stream/ReadError.h"

namespace duv {

class BufferSink : public ExtractionSink {
  public:
    explicit BufferSink(uint8_t* buffer) : buffer(buffer) {}
    void Write(uint32_t, const uint8_t* bytes, size_t count) override {
        std::memcpy(buffer + filled, bytes, count);
        filled += count;
    }
    void End(uint32_t, const ReadResult& result) override { outcome = result; }

    size_t Filled() const { return filled; }

    ReadResult outcome;

  private:
    uint8_t* buffer;
    size_t filled = 0;
};

}  // namespace duv
