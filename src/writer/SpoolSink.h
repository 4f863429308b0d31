#pragma once
// A nameless spool file (output/SpoolFile) seen as a ByteSink: where the
// writer keeps a direct archive's data area until the header in front of it
// is built, and where an edit keeps decoded members while it codes them
// again. Members may then be read from it (WriterMember::spool).
#include <filesystem>
#include <memory>
#include <string>

#include "output/SpoolFile.h"
#include "writer/ByteSink.h"

namespace duv {

class SpoolSink : public ByteSink {
  public:
    // Creates the spool in folder for the file at path, which its errors
    // name (a spool is part of writing that file); throws WriterError.
    SpoolSink(const SafeFolder& folder, const std::filesystem::path& path);

    using ByteSink::Write;
    void Write(const uint8_t* data, size_t count) override;
    // Appends everything written so far to another sink.
    void CopyTo(ByteSink& sink) const;
    const std::shared_ptr<SpoolFile>& File() const { return file; }

  private:
    [[noreturn]] void Fail(const OutputError& error) const;

    std::string shown;
    std::shared_ptr<SpoolFile> file = std::make_shared<SpoolFile>();
};

}  // namespace duv
