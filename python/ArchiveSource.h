#pragma once
// Where the reader takes an archive from: a ByteSource, shared by the
// sequential reader, the extraction engine and the random-access readers of
// the archive's open members. A file is read
// with positioned reads; bytes handed over from Python are kept by the
// source; a Python file object is read through callbacks (gca.py's
// read-at wrapper, see GcaModule.cpp).
#include <filesystem>
#include <memory>
#include <string>

#include "stream/ByteSource.h"

namespace duv::python {

// Throws ModuleError (OsError) when the file cannot be opened.
std::shared_ptr<const ByteSource> OpenFileSource(const std::filesystem::path& path);

// A source that owns its bytes.
class OwnedBytesSource : public ByteSource {
  public:
    explicit OwnedBytesSource(std::string bytes)
        : bytes(std::move(bytes)), view(this->bytes.data(), this->bytes.size()) {}

    uint64_t Size() const override { return view.Size(); }
    size_t ReadAt(uint64_t offset, void* destination, size_t count) const override {
        return view.ReadAt(offset, destination, count);
    }

  private:
    std::string bytes;
    MemoryByteSource view;
};

}  // namespace duv::python
