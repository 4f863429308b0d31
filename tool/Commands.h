#pragma once
// The tool's commands. Each returns the process's exit status (ExitStatus.h).
#include <cstdint>
#include <string>
#include <vector>

#include "session/ExitStatus.h"
#include "text/NameCodec.h"

namespace duv {

struct CommonOptions {
    std::string passphraseFile;
    NameEncoding names = NameEncoding::Cp932;
    bool quiet = false;
    bool verbose = false;
    unsigned threads = 0;  // decoder threads of test and extract; 0: the cores this process may use
};

// Which members: patterns (with "@FILE" already expanded) and exclusions.
struct SelectOptions {
    std::vector<std::string> patterns;
    std::vector<std::string> excludes;
};

struct ListOptions {
    CommonOptions common;
    SelectOptions select;
    std::string archive;
    bool json = false;
    bool humanSizes = false;  // -h: 1.5K, 20M in the -v listing
};

struct ExtractOptions {
    CommonOptions common;
    SelectOptions select;
    std::string archive;
    std::string outputFolder = ".";
    bool overwrite = false;
    bool toStdout = false;  // --stdout and gca cat: the members' bytes to standard output
};

struct CreateOptions {
    CommonOptions common;
    std::string archive;
    std::vector<std::string> paths;     // "-": one member read from standard input
    std::string stdinName;              // --name: the stored name of that member
    std::string baseFolder;             // -C: the paths are taken relative to it
    std::vector<std::string> excludes;  // --exclude: files and folders left out
    std::string format = "gca0";
    bool solid = false;
    bool store = false;
    bool forward = false;
    bool encrypt = false;
    bool overwrite = false;  // an existing GCA archive under the name may be replaced
    bool portable = false;   // warn about names that Windows does not extract as they are
    uint32_t blockSize = 0;  // 0: the level's block size
    int level = 6;           // 0 (stored) to 9 (smallest)
    unsigned threads = 0;    // threads coding blocks; 0: as many as the process may use
};

// gca add, delete and rename.
struct EditOptions {
    CommonOptions common;
    std::string archive;
    SelectOptions select;            // delete: the members to remove; add: excludes
    std::vector<std::string> items;  // add: paths ("-": one member read from standard input)
    std::string stdinName;           // add --name: the stored name of that member
    std::string baseFolder;          // add -C: the paths are taken relative to it
    std::string oldName, newName;    // rename
    bool verify = true;              // decode the edited archive before it replaces the old one
    bool wait = false;               // wait for another edit of the archive to end, not fail
    int level = 6;                   // add: the level of what is coded (1-9; 0: the default)
};

int RunList(const ListOptions& options);
int RunInfo(const ListOptions& options);
int RunTest(const ListOptions& options);
int RunExtract(const ExtractOptions& options);
int RunCat(const ExtractOptions& options);
int RunCreate(const CreateOptions& options);
int RunAdd(const EditOptions& options);
int RunDelete(const EditOptions& options);
int RunRename(const EditOptions& options);

}  // namespace duv
