#pragma once
// Archive files for the plug-in tests, made with the archive writer in a
// folder of the test's own.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "writer/ArchiveLayout.h"
#include "writer/GcaWriter.h"

namespace duv::test {

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

inline WriterMember Member(const ByteString& name, const std::string& text) {
    WriterMember m;
    m.name = name;
    m.data = Bytes(text);
    return m;
}

// A text long enough to need several coded blocks at a small block size.
inline std::string LongText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + " of a member that runs on for a while\n";
    }
    return text;
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteArchive(const std::filesystem::path& path,
                         const std::vector<WriterMember>& members, WriterOptions options = {}) {
    WriteFileBytes(path, GcaWriter(std::move(options)).WriteToMemory(members));
}

// A "GCA3" archive behind a forwarding header whose only member claims
// memberSize bytes (of which none are stored): a member of 4 GiB or more
// without the 4 GiB.
inline std::vector<uint8_t> ClaimedSizeArchive(const ByteString& name, uint64_t memberSize) {
    EntryRecord record;
    record.size = memberSize;
    const std::vector<uint8_t> table = BuildGca3EntryTable({record}, {name});
    const std::vector<uint8_t> header = BuildGca3Header(0, 1, table, HeaderSettings{});
    std::vector<uint8_t> archive = BuildForwardHeader(kForwardHeaderBytes);
    archive.insert(archive.end(), header.begin(), header.end());
    return archive;
}

}  // namespace duv::test
