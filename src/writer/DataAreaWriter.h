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
//
// Blocks are coded by options.threads workers (writer/BlockPipeline.h) and
// enciphered and written in order by the calling thread, which also reads the
// members and takes their CRC-32s; the bytes written do not depend on the
// number of workers.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "writer/ArchiveLayout.h"
#include "writer/BlockPipeline.h"
#include "writer/ByteSink.h"
#include "writer/GcaWriter.h"
#include "writer/MemberSource.h"

namespace duv {

class DataAreaWriter {
  public:
    DataAreaWriter(const WriterOptions& options, bool solid, ByteSink& sink);
    std::vector<EntryRecord> Write(const std::vector<WriterMember>& members);

  private:
    void WriteStoredMember(const WriterMember& member, EntryRecord& record);
    void CopyPacked(const WriterMember& member, EntryRecord& record);
    void WriteCodedMembers(const std::vector<WriterMember>& members,
                           std::vector<EntryRecord>& records);
    // Reads the largest members' blocks first (see WriteCodedMembers).
    void ReadAhead(const std::vector<WriterMember>& members, std::vector<EntryRecord>& records);
    // Reads member i's blocks from source and submits them, in order or,
    // with ahead set, ahead of their place; stops at the member's end (and
    // returns true) or, ahead, before going past the pipeline's budget.
    bool ReadBlocks(MemberSource& source, size_t i, std::vector<EntryRecord>& records, bool ahead);
    // Whether one more block of the largest size may be read ahead.
    bool RoomAhead() const { return aheadBytes + piece.size() <= pipeline.AheadBudget(); }
    void WriteSolid(const std::vector<WriterMember>& members, std::vector<EntryRecord>& records);
    // Copies the prefix's blocks and carries the key stream past them;
    // returns the bytes they decode to.
    uint64_t CopySolidPrefix();
    // Hands piece[0..size) to the workers, first writing out the oldest
    // coded blocks while the ring is full.
    void SubmitBlock(size_t size, size_t member, std::vector<EntryRecord>& records);
    // Enciphers and writes the oldest coded block; ordinary archives key the
    // cipher again where a new member starts.
    void WriteOldest(std::vector<EntryRecord>& records);
    void WriteAll(std::vector<EntryRecord>& records);
    // Enciphers the bytes in place when data are encrypted, then writes them.
    uint64_t Emit(uint8_t* data, size_t count);
    void Consumed(EntryRecord& record, const uint8_t* data, size_t count);

    const WriterOptions& options;
    const bool solid;
    const uint32_t memberFlags;
    ByteSink& sink;
    const std::vector<WriterMember>* members = nullptr;
    BlockPipeline pipeline;
    GcaCipher cipher;
    Crc32 checksum;
    std::vector<uint8_t> piece;   // one stored chunk of an ordinary member
    std::vector<uint8_t> copied;  // packed bytes on their way through
    // Warnings about a member read ahead, held until its place comes, so
    // that they reach the caller in member order.
    struct HeldWarnings {
        bool holding = true;
        std::vector<std::pair<std::string, std::string>> held;  // path, text
    };
    // A member read ahead: the handles of its blocks, its warnings and, when
    // its end was not reached, its source, left open where the reading stopped.
    struct ReadMember {
        bool ahead = false;
        std::vector<size_t> blocks;
        std::shared_ptr<HeldWarnings> warnings;
        std::unique_ptr<MemberSource> source;
    };
    std::vector<ReadMember> readAhead;  // by member (ordinary coded archives)
    uint64_t aheadBytes = 0;            // of the blocks read ahead
    size_t keyedMember = SIZE_MAX;      // ordinary: whose key the cipher holds
    uint64_t progressDone = 0;
    uint64_t progressTotal = 0;
};

}  // namespace duv
