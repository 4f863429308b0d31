// Fuzz target: the editing commands (gca add, delete, rename, as the tool
// runs them: RunAdd, RunDelete, RunRename) on an arbitrary file. The input is
// written to an archive file in a folder of this process's own; the input's
// size picks the edit. An edit either succeeds, and the archive it leaves
// opens with the member count the edit implies, or fails, and then the file
// holds exactly the input's bytes and the folder holds nothing new (no
// temporary file left behind). Anything else is a failure: a crash, an
// exception out of the command, a changed or half-written archive.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/GcaArchive.h"
#include "fuzz/FuzzReader.h"
#include "stream/ByteSource.h"
#include "stream/GflException.h"
#include "tool/Commands.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path root;
    fs::path archive, passphrase, added;

    Folder() {
        root = fs::temp_directory_path() / ("duv-fuzz-edit-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "in");
        archive = root / "a.gca";
        passphrase = root / "pass";
        added = root / "in" / "added.txt";
        std::ofstream(passphrase, std::ios::binary) << duv::kFuzzPassphrase;
        std::ofstream(added, std::ios::binary) << "a member added by the edit\n";
    }
    std::set<fs::path> Entries() const {
        std::set<fs::path> names;
        for (const auto& e : fs::recursive_directory_iterator(root)) names.insert(e.path());
        return names;
    }
};

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The first member's name and the member count, as the tool would see them
// (-1: the archive does not open).
int32_t Probe(const std::vector<uint8_t>& bytes, std::string* firstName) {
    duv::GcaArchive reader;
    reader.SetSource(std::make_shared<duv::MemoryByteSource>(bytes.data(), bytes.size()));
    reader.SetUsePassphrase(1);
    reader.SetPassphrase(duv::ByteString(duv::kFuzzPassphrase));
    try {
        if (reader.OpenArchive() == 0) return -1;
        const int32_t count = reader.GetEntryCount();
        if (count > 0 && firstName != nullptr) *firstName = std::string(reader.GetEntryName(0));
        return count;
    } catch (const duv::GflException& e) {
        duv::CheckExceptionCode(e.code);
        return -1;
    }
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "edit: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder* folder = new Folder;
    const std::vector<uint8_t> input(data, data + size);
    std::string first;
    const int32_t before = Probe(input, &first);
    if (before < 0 || before > 64) return 0;  // the edit would stop at the open, or take long
    {
        std::ofstream out(folder->archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const std::set<fs::path> entries = folder->Entries();

    duv::EditOptions options;
    options.archive = folder->archive.string();
    options.common.passphraseFile = folder->passphrase.string();
    options.common.names = duv::NameEncoding::Raw;
    options.common.quiet = true;
    int status = 0;
    try {
        switch (size % 3) {
            case 0:
                options.items = {"in/added.txt"};
                options.baseFolder = folder->root.string();
                status = duv::RunAdd(options);
                break;
            case 1:
                options.select.patterns = {"*"};
                status = duv::RunDelete(options);
                break;
            default:
                options.oldName = first;
                options.newName = "renamed";
                status = duv::RunRename(options);
                break;
        }
    } catch (...) {
        Fail("an exception left the command");
    }
    if (folder->Entries() != entries) Fail("the folder holds other files than before");
    const std::vector<uint8_t> after = ReadFile(folder->archive);
    if (status != 0) {
        if (after != input) Fail("a failed edit changed the archive");
        return 0;
    }
    const int32_t count = Probe(after, nullptr);
    if (count < 0) Fail("the edited archive does not open");
    // An add may replace members of the same name; "*" deletes the members
    // whose names it matches (not those in folders), at least one (a pattern
    // that matches nothing fails the edit); a rename keeps the count.
    const bool right = size % 3 == 0   ? count >= 1 && count <= before + 1
                       : size % 3 == 1 ? count < before
                                       : count == before;
    if (!right) Fail("the edited archive holds the wrong number of members");
    return 0;
}
