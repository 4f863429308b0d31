#pragma once
// A cursor over one member's unpacked bytes, for readers that run beside the
// sequential reader: each MemberReader has its own block workspace, buffers
// and cipher and shares only immutable things (the ByteSource, the
// ArchiveIndex, a solid archive's BlockIndex), so one per thread reads one
// archive concurrently. It delivers exactly the bytes GcaArchive::ExtractMember
// writes.
//
// Reading in order decodes block after block, finding the member's blocks as
// it goes. Seek only moves the position; the next Read finds the block that
// holds it through the block index (scanning headers ahead when needed).
// Blocks are not independent in general: an LZP match may copy from where a
// context occurred in an earlier block of the same run. The bytes delivered
// are always those of a decode that starts at the member's first block (for a
// solid archive, the block the member starts in) with an empty LZP table. A
// read after the block decoded last continues from it. A read elsewhere first
// decodes the block that holds it alone, on an empty table: entries the block
// did not write itself are then -1, so a block that needs an older entry
// fails its match check instead of copying wrong bytes, and only such a block
// is decoded again from the member's first block. Every entry the table does
// hold equals the full decode's, so any block that decodes is exact; blocks
// of this project's writer never need older entries. Stored data are read in
// place; the key stream is run on to the position (from the start again when
// the position moves backwards).
//
// When the whole member has been read in order from offset 0 its CRC-32 is
// compared with the entry's (when the archive carries them): a mismatch
// throws ReadFailure(MemberCrc). Damage throws ReadFailure with its kind;
// blocks that decode to more than the member's size throw ShortWrite once the
// member's last byte has been read, as the sequential reader does.
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/ArchiveIndex.h"
#include "archive/BlockIndex.h"
#include "codec/BlockWorkspace.h"
#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "stream/ByteSource.h"

namespace duv {

class MemberReader {
  public:
    // index must be below archive->Count(). For a solid archive, solidIndex
    // is the data area's index (BlockIndex::ForSolidArchive, shared between
    // readers); when null the reader builds its own, which reads every block
    // header of the data area.
    MemberReader(std::shared_ptr<const ByteSource> source,
                 std::shared_ptr<const ArchiveIndex> archive, uint32_t index,
                 std::shared_ptr<const BlockIndex> solidIndex = nullptr);
    MemberReader(const MemberReader&) = delete;
    MemberReader& operator=(const MemberReader&) = delete;

    uint64_t Size() const { return entry.size; }
    uint64_t Tell() const { return position; }
    // Copies up to n bytes from the position on; fewer only at the end.
    size_t Read(void* buffer, size_t n);
    // Any offset; at or beyond Size() reads give nothing.
    void Seek(uint64_t offset) { position = offset; }
    // The CRC-32 was compared (the member was read in order to its end).
    bool CrcChecked() const { return crcChecked; }

  private:
    static constexpr size_t kNone = SIZE_MAX;

    size_t ReadStored(uint8_t* out, size_t n);
    size_t ReadCoded(uint8_t* out, size_t n);
    void LoadBlockHolding(uint64_t runOffset);
    bool DecodeNextScanned(uint64_t runOffset);
    bool TryDecode(size_t first, size_t k);
    void DecodeExactly(size_t k);
    void DecodeListed(size_t first, size_t k);
    void DecodeListedBlock(size_t k);
    void DecodeBuffer(size_t k);
    const BlockIndex& Blocks() const { return solidIndex != nullptr ? *solidIndex : *ownBlocks; }
    void FinishInOrder();

    std::shared_ptr<const ByteSource> source;
    std::shared_ptr<const ArchiveIndex> archive;
    uint32_t index;
    EntryInfo entry;
    std::shared_ptr<const BlockIndex> solidIndex;
    std::unique_ptr<BlockIndex> ownBlocks;  // a coded member of an ordinary archive
    uint64_t runStart = 0;                  // the member's first byte in its run's decoded bytes
    size_t firstBlock = 0;                  // the block that holds it
    uint64_t position = 0;

    std::unique_ptr<BlockWorkspace> workspace;
    std::vector<uint8_t> blockBuffer;
    std::vector<uint8_t> outputBuffer;
    size_t decodedBlock = kNone;  // in outputBuffer; the LZP table follows it
    // The LZP table is the one a decode from the member's first block has;
    // otherwise it lacks (holds -1 for) the entries of blocks not decoded.
    bool tableExact = true;
    // The key stream: stored data, at member offset cipherPosition; blocks,
    // at file position cipherPosition (when cipherValid).
    GcaCipher cipher;
    uint64_t cipherPosition = 0;
    bool cipherValid = false;

    Crc32 checksum;
    uint32_t runningCrc = 0;
    uint64_t crcPosition = 0;  // bytes hashed in order
    bool crcChecked = false;
};

}  // namespace duv
