// Writes the hostile-archive table and the valid archives
// beside it to files, for suites outside C++: export_hostile_fixtures DIR
// writes DIR/<name>.gca and DIR/manifest.tsv, one line per fixture:
//   hostile <name> <reader result>      or      valid <name> <member count>
// The reader results are the names of ReaderResult.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostile/HostileArchives.h"

namespace {

using namespace duv::hostile;

const char* ResultName(ReaderResult result) {
    switch (result) {
        case ReaderResult::OpenFails:
            return "OpenFails";
        case ReaderResult::OpenThrows5:
            return "OpenThrows5";
        case ReaderResult::OpenThrows6:
            return "OpenThrows6";
        case ReaderResult::OpensEmpty:
            return "OpensEmpty";
        case ReaderResult::ExtractThrows5:
            return "ExtractThrows5";
        case ReaderResult::ExtractThrows6:
            return "ExtractThrows6";
        case ReaderResult::ExtractRefused:
            return "ExtractRefused";
        case ReaderResult::ExtractDamaged:
            return "ExtractDamaged";
    }
    return "?";
}

bool WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: export_hostile_fixtures DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::ofstream manifest(folder / "manifest.tsv");
    for (const HostileCase& c : HostileCases()) {
        if (!WriteBytes(folder / (c.name + ".gca"), c.archive)) return 1;
        manifest << "hostile\t" << c.name << '\t' << ResultName(c.reader) << '\n';
    }
    for (const ValidArchive& a : ValidArchives()) {
        if (!WriteBytes(folder / ("valid-" + a.name + ".gca"), a.archive)) return 1;
        manifest << "valid\tvalid-" << a.name << '\t' << a.members.size() << '\n';
    }
    return manifest ? 0 : 1;
}
