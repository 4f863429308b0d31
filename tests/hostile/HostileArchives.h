#pragma once
// The hostile-archive fixtures: small archives, each broken in exactly one
// way that the reader must refuse, built from the writer's layout steps plus a
// targeted edit, with the result each must give. README.md lists them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "archive/GcaArchive.h"
#include "stream/ByteString.h"

namespace duv::hostile {

using Bytes = std::vector<uint8_t>;

// What the reader does with a fixture, driven with a message handler that
// answers 0 to every question (so nothing but the broken limit stops it), the
// default passphrase, and member 0 extracted into a buffer of its size.
enum class ReaderResult {
    OpenFails,       // OpenArchive returns 0
    OpenThrows5,     // OpenArchive throws GflException code 5
    OpenThrows6,     // OpenArchive throws GflException code 6
    OpensEmpty,      // opens, but lists no member
    ExtractThrows5,  // opens; extracting member 0 throws code 5
    ExtractThrows6,  // opens; extracting member 0 throws code 6
    ExtractRefused,  // opens; ExtractToBuffer(0) returns 0 and writes nothing
    ExtractDamaged,  // opens; extracting member 0 throws code 5 before reading a byte of it
};

// What the plug-in module does with it (no handler, no passphrase).
enum class ModuleResult {
    ListFails,    // GetFileInfo returns 0
    DataFails,    // lists; GetFileData with a buffer returns 0
    DataRefused,  // lists; GetFileData returns the size and leaves the buffer untouched
    DataDamaged,  // lists with its size; GetFileData with a buffer returns 0 and writes nothing
};

struct HostileCase {
    // The table lists most cases by their first four fields.
    HostileCase(std::string name, Bytes archive, ReaderResult reader, ModuleResult module,
                int32_t readableMember = -1, Bytes readableBytes = {})
        : name(std::move(name)),
          archive(std::move(archive)),
          reader(reader),
          module(module),
          readableMember(readableMember),
          readableBytes(std::move(readableBytes)) {}

    std::string name;
    Bytes archive;
    ReaderResult reader;
    ModuleResult module;
    // A member that must still read as these bytes (-1: none).
    int32_t readableMember = -1;
    Bytes readableBytes;
};

std::vector<HostileCase> HostileCases();

// GoogleTest names for parameters with a fixture name ('-' is not allowed).
struct FixtureName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == '-') ch = '_';
        }
        return name;
    }
};
// Test parameters print as their names.
inline void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

// Valid archives of every variant, each ending with the last byte of its last
// member's data or of its header, so that every truncation cuts something the
// reader needs.
struct ValidArchive {
    std::string name;
    Bytes archive;
    std::vector<Bytes> members;  // the members' bytes, in table order
};
std::vector<ValidArchive> ValidArchives();
inline void PrintTo(const ValidArchive& a, std::ostream* os) {
    *os << a.name;
}

// The unbroken counterparts of the block fixtures, built by the same steps
// without the edit: each must read back, so the fixture fails for its edit
// alone.
std::vector<ValidArchive> BlockCounterparts();

// Offsets at which the fixed, forwarding and "GCA3" headers of an archive
// end, and its header size: the boundaries where a truncation is most telling.
std::vector<size_t> HeaderBoundaries(const Bytes& archive);

// A file that lives as long as the object, in the system's temporary folder.
class TempArchive {
  public:
    explicit TempArchive(const Bytes& contents);
    ~TempArchive();
    TempArchive(const TempArchive&) = delete;
    TempArchive& operator=(const TempArchive&) = delete;
    const std::string& Path() const { return path; }

  private:
    std::string path;
};

// Answers 0 to every message.
int32_t AnswerZero(uint32_t code, ByteString text, GcaArchive* reader);

}  // namespace duv::hostile
