#pragma once
// The archive being written: an AtomicFile seen as a ByteSink, committed
// under its final name once complete (and, for an edit, checked: Finish,
// then read back under TemporaryPath). Scratch data that never take a name
// go to a SpoolSink instead.
#include <filesystem>
#include <string>

#include "output/AtomicFile.h"
#include "writer/ByteSink.h"

namespace duv {

class TemporaryFile : public ByteSink {
  public:
    // Creates the temporary in folder, to become finalName; throws WriterError.
    TemporaryFile(const SafeFolder& folder, const NativeName& finalName);

    // See AtomicFile::KeepAccess.
    void KeepAccess(const FileAccess& access) { file.KeepAccess(access); }
    using ByteSink::Write;
    void Write(const uint8_t* data, size_t count) override;
    // Overwrites bytes already written.
    void Patch(uint64_t offset, const std::vector<uint8_t>& bytes);
    // Writes out and closes the file, which can then be read under
    // TemporaryPath(); only Commit() or removal follow. Throws WriterError.
    void Finish();
    std::filesystem::path TemporaryPath() const { return file.TemporaryPath(); }
    // Renames the file to its final name, replacing what stands there only
    // with replace; throws WriterError.
    void Commit(bool replace);

  private:
    [[noreturn]] void Fail(const OutputError& error) const;

    AtomicFile file;
};

}  // namespace duv
