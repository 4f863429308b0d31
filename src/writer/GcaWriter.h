#pragma once
// Builds GCA archives of every variant from a list of named members.
//
//   GCA0  ordinary: each member's data stand on their own (stored or coded),
//         each member enciphered with its own key stream.
//   GCA1  solid: all members' bytes run through one sequence of blocks under
//         one key stream.
//   GCA3  the 32-byte header with 64-bit sizes; ordinary or solid.
//
// Any of them may sit behind a "GCAX" forwarding header: the member data then
// start at offset 16 and the real header follows the data, which lets the
// writer stream the data area straight into the archive file. A GCA3 archive
// with member data needs it: readers take GCA3 member data from offset 16
// wherever the header stands, so without a forwarding header only archives
// whose members are all empty can be written.
//
// Every entry carries the CRC-32 of its member; solid entries have packed
// size 0 (a block may hold several members, so none owns a byte range).
// Member data come from memory or from a file read in pieces, so an archive of
// large files never needs a whole member in memory. Write() builds the archive
// in a temporary file next to the destination and renames it into place only
// when everything succeeded; a direct (not forwarded) archive first collects
// its data area in a nameless spool (output/SpoolFile), because the header in front of it
// holds the sizes and CRCs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "output/AtomicFile.h"
#include "output/SpoolFile.h"
#include "stream/ByteString.h"
#include "writer/ArchiveLayout.h"
#include "writer/BlockEncoder.h"
#include "writer/WriterError.h"

namespace duv {

// A member whose data are already in archive form, taken over from an
// ordinary archive byte for byte instead of being encoded again: its coded
// blocks (or stored bytes), enciphered or not, with the entry fields that
// describe them. Only an ordinary archive can give or take such data, because
// there each member's bytes stand on their own; in a solid one they run
// through blocks shared with other members.
struct PackedMember {
    std::string path;         // the file that holds the packed bytes
    uint64_t offset = 0;      // their first byte in that file
    uint64_t packedSize = 0;  // their count
    uint64_t size = 0;        // unpacked size
    uint32_t crc = 0;         // CRC-32 of the unpacked bytes
    bool compressed = true;   // coded blocks; false: the bytes as they are
    bool encrypted = false;
    // When encrypted: the key string the bytes are enciphered under (the
    // source archive's passphrase followed by the member's name there). The
    // writer deciphers and enciphers them again when its own key for the
    // member differs (a new name or passphrase); the coding stays untouched.
    ByteString key;
};

// A solid archive's data area may start with blocks copied as they stand
// from another archive under the same key stream (an edit keeps the blocks
// before the first one it changes): the bytes from the first block's header
// to the end of the last one, enciphered as they are, and what they decode
// to. Blocks coded after them are the writer's own, which never use the LZP
// table an earlier block left, so the copied blocks may come from any writer.
struct SolidPrefix {
    std::string path;          // the archive that holds them (library path)
    uint64_t offset = 0;       // of the first block's header
    uint64_t packedSize = 0;   // bytes copied
    uint64_t decodedSize = 0;  // bytes they decode to
};

// A member of a solid archive whose first bytes (or all of them) are in the
// copied prefix: its size and CRC-32 as they stand, and how many of its
// bytes the prefix holds. Its source gives the rest, if any.
struct PrefixedMember {
    uint64_t size = 0;
    uint32_t crc = 0;
    uint64_t inPrefix = 0;
};

struct WriterMember {
    ByteString name;
    std::vector<uint8_t> data;
    std::string sourcePath;  // when non-empty, the bytes are read from this file instead of data
    // When set, the bytes are read from this spool instead (a range of it;
    // sourcePath is not used): it has no name that could be opened.
    std::shared_ptr<const SpoolFile> spool;
    uint64_t sourceOffset = 0;           // where they begin in sourcePath or spool
    uint64_t sourceLength = UINT64_MAX;  // how many there are (UINT64_MAX: to the end of the file)
    // The source file's size when the caller looked at it (0: not looked
    // at). It only decides which members are read first, never what is
    // stored.
    uint64_t sizeHint = 0;
    uint32_t carried[3] = {0, 0, 0};  // stored as they are; readers do not interpret them
    // When set, the data are copied in packed form from packed.path;
    // data and sourcePath are not used. The packed coding and encryption must
    // be the archive's (WriterError otherwise).
    std::optional<PackedMember> packed;
    // Solid archives with a SolidPrefix only: see PrefixedMember.
    std::optional<PrefixedMember> prefixed;
};

enum class ArchiveVariant { Gca0, Gca1, Gca3 };

// Called after every piece of member data with the bytes consumed so far and
// the sum of all member sizes.
using ProgressFn = std::function<void(uint64_t bytesDone, uint64_t bytesTotal)>;

// Called when a source file could still be stored but not as it was when
// its size was taken (it grew or shrank while it was read).
using WarningFn = std::function<void(const std::string& sourcePath, const std::string& text)>;

struct WriterOptions {
    ArchiveVariant variant = ArchiveVariant::Gca0;
    bool solid = false;    // GCA3 only; GCA1 is always solid, GCA0 never (true is an error)
    bool forward = false;  // put a "GCAX" forwarding header in front (GCA3 with data: required)
    bool compressHeader = false;
    bool checksumHeader = true;  // GCA0/GCA1; a GCA3 header is always checksummed
    bool encipherHeader = false;
    // Other writers store two members of one name; readers must cope, so tests
    // and fuzzers make such archives too. gca never does.
    bool allowDuplicateNames = false;
    bool compressData = true;  // coded blocks; false: stored bytes (GCF0 blocks when solid)
    bool checksumData = true;  // GCA0/GCA1 entry flag; the CRC-32 is written in any case
    bool encryptData = false;
    ByteString passphrase;               // empty: the format's default passphrase
    uint32_t blockSize = kMaxBwtLength;  // bytes per block, 1 to kMaxBwtLength
    BlockEncoderOptions encoder;
    // Threads that code blocks (1: none besides the caller's); the archive
    // bytes are the same for any number.
    unsigned threads = 1;
    ProgressFn progress = nullptr;
    WarningFn warning = nullptr;
    // Write(): whether an existing file under the path may be replaced; when
    // false the archive is only put in place while the name is free.
    bool replaceExisting = true;
    // Solid archives: blocks copied ahead of the coded ones (see SolidPrefix).
    std::optional<SolidPrefix> solidPrefix;
    // Write(): the access the archive gets (an edited archive keeps the old
    // one's); none: a new file's.
    std::optional<FileAccess> access;
};

class GcaWriter {
  public:
    explicit GcaWriter(WriterOptions options);

    // Called with the complete archive, closed, under its temporary name
    // before it replaces path; false abandons it with *error as the reason.
    using CommitCheck =
        std::function<bool(const std::filesystem::path& temporaryPath, std::string* error)>;

    // Writes the archive to path. On failure returns false, sets *error (when
    // given) and leaves whatever stood under path untouched; so does a check
    // that refuses the finished archive.
    bool Write(const std::string& path, const std::vector<WriterMember>& members,
               std::string* error, const CommitCheck& check = nullptr);

    // The same archive as bytes; throws WriterError.
    std::vector<uint8_t> WriteToMemory(const std::vector<WriterMember>& members);

    // The same in steps, for tests that build damaged archives: change the
    // records, names or data area between the steps, or build the header with
    // the single steps of writer/ArchiveLayout.h. WriteToMemory(m) equals
    // Assemble(BuildHeader(parts), parts.data) with parts = WriteParts(m).
    struct Parts {
        std::vector<EntryRecord> records;
        std::vector<ByteString> names;
        std::vector<uint8_t> data;  // the member data area
    };
    Parts WriteParts(const std::vector<WriterMember>& members);
    std::vector<uint8_t> BuildHeader(const Parts& parts) const;
    // Header and data area in file order, behind a forwarding header when
    // options.forward is set.
    std::vector<uint8_t> Assemble(const std::vector<uint8_t>& header,
                                  const std::vector<uint8_t>& data) const;

  private:
    WriterOptions options;
};

}  // namespace duv
