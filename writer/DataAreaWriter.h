#pragma once
// Writes the member data area and returns one entry record per member.
//
// Ordinary archives: the members' data follow each other without gaps, each
// either its bytes as they are or its own sequence of blocks; an encrypted
// member is enciphered from its first byte under passphrase + name.
// Solid archives: the members' bytes run on through one sequence of blocks (a
// member of size 0 takes no bytes), enciphered from the first byte of the data
// area under the passphrase alone. Solid entries get packed size 0: a block may
// hold several members, so no member owns a byte range of its own, and readers
// find solid members through the blocks, not through packed sizes.
// Packed members (ordinary archives only) are copied as they are; when their
// key differs from the member's key here (a new name), they are deciphered
// and enciphered again on the way, which leaves their coding untouched.
#include <cstdint>
#include <vector>

#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "writer/ArchiveLayout.h"
#include "writer/BlockEncoder.h"
#include "writer/ByteSink.h"
#include "writer/GcaWriter.h"

namespace duv {

class DataAreaWriter {
  public:
    DataAreaWriter(const WriterOptions& options, bool solid, ByteSink& sink);
    std::vector<EntryRecord> Write(const std::vector<WriterMember>& members);

  private:
    void WriteMember(const WriterMember& member, EntryRecord& record);
    void CopyPacked(const WriterMember& member, EntryRecord& record);
    void WriteSolid(const std::vector<WriterMember>& members, std::vector<EntryRecord>& records);
    void FlushSolidBlock();
    // Enciphers the bytes in place when data are encrypted, then writes them.
    uint64_t Emit(uint8_t* data, size_t count);
    void Consumed(EntryRecord& record, const uint8_t* data, size_t count);

    const WriterOptions& options;
    const bool solid;
    const uint32_t memberFlags;
    ByteSink& sink;
    BlockEncoder encoder;
    GcaCipher cipher;
    Crc32 checksum;
    std::vector<uint8_t> piece;   // raw member bytes: one block, or one stored chunk
    std::vector<uint8_t> coded;   // one encoded block
    std::vector<uint8_t> copied;  // packed bytes on their way through
    size_t pieceFill = 0;         // solid: bytes gathered for the current block
    uint64_t progressDone = 0;
    uint64_t progressTotal = 0;
};

}  // namespace duv
