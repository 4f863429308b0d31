#pragma once
// Where the writer puts archive bytes: a growing vector or a file. Writes either
// take every byte or throw WriterError.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace duv {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Write(const uint8_t* data, size_t count) = 0;
    void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
    uint64_t Written() const { return written; }

  protected:
    uint64_t written = 0;
};

class VectorSink : public ByteSink {
  public:
    explicit VectorSink(std::vector<uint8_t>& out) : out(out) {}
    using ByteSink::Write;
    void Write(const uint8_t* data, size_t count) override {
        out.insert(out.end(), data, data + count);
        written += count;
    }

  private:
    std::vector<uint8_t>& out;
};

}  // namespace duv
