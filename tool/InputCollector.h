#pragma once
// The files that `gca create` and `gca add` store, gathered from the paths
// given on the command line. Each path is stored as given (relative to -C
// when given), folders with everything below them; leading '/' and drive
// letters are left out and '.' parts dropped. Names are encoded for the
// archive (by default UTF-8 file names to Shift-JIS, '/' to '\'). The
// archive being written is never one of its own inputs.
//
// A file that cannot be stored (a path with '..', a name with no form in the
// encoding, a file or folder that cannot be read, a second file of one stored
// name) is reported with its path and the reason and left out; Skipped()
// counts them, and the caller decides what a left-out file means for its run.
// A folder is stored through the files below it; an empty folder (one that
// lists nothing) is stored as a folder entry, its name followed by a
// separator and no bytes, which extraction and the mount make a folder again.
//
// Inside folders a link to a file is stored under the link's own name with
// the bytes of the file it points to; a link to a folder is followed, unless
// that folder is one the walk is already in (a loop), which is skipped with a
// warning, as are dangling links and things that are neither files nor
// folders (FIFOs, devices, sockets). Folders are listed with the tool's own
// listing, so paths of any length work: beyond MAX_PATH on Windows, beyond
// PATH_MAX elsewhere (a tree a hundred folders deep); what still cannot be
// read is reported with the system's reason.
//
// --exclude leaves out what a pattern (gca's, tool/NamePattern.h) matches, as
// tar does: a pattern without '/' is matched against each file's and
// folder's own name at any depth ("*.o", ".git"), one with '/' against the
// path as stored from its start ("docs/old", "build/**/*.tmp"); an excluded
// folder is not walked into. What is excluded is left out without a word.
//
// The path "-" is one member read from standard input, under a name given
// apart (--name).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "output/SpoolFile.h"
#include "stream/ByteString.h"
#include "text/NameCodec.h"
#include "text/NativePath.h"
#include "tool/NamePattern.h"

namespace duv {

struct Input {
    ByteString stored;
    std::filesystem::path file;  // empty: the bytes in data or spool (a folder entry, stdin)
    std::vector<uint8_t> data;
    // Standard input, spooled as it is read (size: its bytes); never in memory.
    std::shared_ptr<const SpoolFile> spool;
    bool folder = false;    // a folder entry (an empty folder)
    uint64_t size = 0;      // the file's size when it was looked at
    FileIdentity identity;  // of the file, to tell the same file reached twice
};

class InputCollector {
  public:
    // baseFolder: -C (empty: none).
    InputCollector(NameEncoding names, const std::string& baseFolder,
                   const std::filesystem::path& archive);

    // The file behind stream (the archive on standard output) is never stored.
    void NeverStore(std::FILE* stream);
    // --exclude patterns, before any Add.
    void Exclude(const std::vector<std::string>& patterns);
    // Adds the files of one argument, leaving out (and reporting) each that
    // cannot be stored.
    void Add(const std::string& argument);
    // Reads standard input to its end as one member stored under name ('/'
    // between folders); false after printing why not.
    bool AddStandardInput(const std::string& name);
    // Puts the inputs in the byte order of their stored names and leaves out
    // all but the first of a stored name (the same file reached twice is
    // simply stored once).
    void Sort();
    std::vector<Input>& Inputs() { return inputs; }
    // Files and paths that were reported and left out.
    int Skipped() const { return skipped; }

  private:
    bool Encode(const std::vector<CodePoints>& components, const std::filesystem::path& file,
                ByteString* stored);
    void AddFile(const std::vector<CodePoints>& components, const std::filesystem::path& file);
    void AddFolderEntry(std::vector<CodePoints> components, const std::filesystem::path& folder);
    void Walk(const std::filesystem::path& folder, const std::vector<CodePoints>& prefix,
              std::vector<FileIdentity>& ancestors);
    bool Excluded(const std::vector<CodePoints>& components) const;
    void Skip(const std::filesystem::path& file, const std::string& text);
    void Warn(const std::filesystem::path& file, const std::string& text);

    NameEncoding names;
    NameCodec codec;
    std::filesystem::path base;
    std::filesystem::path archive;
    bool archiveExists = false;
    FileIdentity archiveIdentity;
    std::vector<Input> inputs;
    std::vector<NamePattern> excludeNames;  // patterns without '/': one name at any depth
    std::vector<NamePattern> excludePaths;  // patterns with '/': the stored path
    bool warnedRoot = false;
    int skipped = 0;
};

}  // namespace duv
