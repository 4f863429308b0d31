#pragma once
// The files that `gca create` and `gca add` store, gathered from the paths
// given on the command line. Each path is stored as given (relative to -C
// when given), folders with everything below them; leading '/' and drive
// letters are left out, '.' parts dropped, and a path with '..' refused.
// Names are encoded for the archive (by default UTF-8 file names to
// Shift-JIS, '/' to '\'); a file whose name has no form in that encoding is
// refused. The archive being written is never one of its own inputs.
//
// Inside folders a link to a file is stored under the link's own name with
// the bytes of the file it points to; a link to a folder is followed, unless
// that folder is one the walk is already in (a loop), which is skipped with a
// warning, as are dangling links and things that are neither files nor
// folders (FIFOs, devices, sockets).
#include <filesystem>
#include <string>
#include <vector>

#include "stream/ByteString.h"
#include "tool/NameCodec.h"

namespace duv {

struct Input {
    ByteString stored;
    std::filesystem::path file;
};

class InputCollector {
  public:
    // baseFolder: -C (empty: none).
    InputCollector(NameEncoding names, const std::string& baseFolder,
                   const std::filesystem::path& archive);

    // Adds the files of one argument; false after printing why not.
    bool Add(const std::string& argument);
    // The inputs in the byte order of their stored names; false after
    // printing the name when two files would be stored under it.
    bool Sort(const std::string& shownArchive);
    std::vector<Input>& Inputs() { return inputs; }
    // Paths named on the command line that could not be stored.
    int Skipped() const { return skipped; }

  private:
    bool AddFile(const std::vector<CodePoints>& components, const std::filesystem::path& file);
    bool Walk(const std::filesystem::path& folder, const std::vector<CodePoints>& prefix,
              std::vector<std::filesystem::path>& ancestors);
    bool Problem(const std::filesystem::path& file, const std::string& text);
    void Warn(const std::filesystem::path& file, const std::string& text);

    NameCodec codec;
    std::filesystem::path base;
    std::filesystem::path archive;
    std::vector<Input> inputs;
    bool warnedRoot = false;
    int skipped = 0;
};

}  // namespace duv
