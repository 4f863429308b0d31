#pragma once
// Where the blocks of a run of member data lie, found by reading block headers
// only: for every block that decodes to at least one byte its file position,
// header and payload sizes, decoded offset and size, and kind. A run is one
// coded member of an ordinary archive, or the whole data area of a solid
// archive (with, per member, the block its first byte is in and the offset
// there). A decoded offset maps to its block by binary search.
//
// Blocks that decode to nothing carry no bytes and leave the LZP table alone,
// so they are stepped over and not listed. When the data are enciphered the
// index keeps the cipher state at the start of a block at least every
// kCipherCheckpointSpacing bytes of file; the state at any listed block is
// the nearest earlier checkpoint run on to the block's position. That bounds
// the copies (about 5 KB each) however short the blocks of a hostile file are.
//
// The index grows as it scans (ScanNext), so a sequential reader builds it
// while it reads; once complete it is read-only and may be shared between
// threads.
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/ArchiveIndex.h"
#include "crypto/GcaCipher.h"
#include "stream/ByteSource.h"

namespace duv {

struct BlockEntry {
    uint64_t filePosition = 0;   // first header byte
    uint64_t decodedOffset = 0;  // of the block's first byte in the run
    uint32_t headerSize = 0;     // 8, 24 or 28
    uint32_t packedSize = 0;     // bytes after the header
    uint32_t decodedSize = 0;    // never 0 in the index
    uint32_t magic = 0;          // kMagicStoredBlock, kMagicFixedBlock, kMagicParamBlock
    uint32_t checkpoint = 0;     // cipher checkpoint at or before the block
};

class BlockIndex {
  public:
    static constexpr uint64_t kCipherCheckpointSpacing = 256u << 10;

    // An empty index whose scan starts at `start` and ends once `target`
    // decoded bytes are covered. cipher: the key stream's state at start, or
    // null when the data are plain. An unrecognised magic is an 8-byte
    // header that decodes to nothing (as the member copy loop reads it), or,
    // for a solid archive's data area, damage.
    BlockIndex(uint64_t start, uint64_t target, const GcaCipher* cipher, bool strictMagic);

    // The whole data area of a solid archive (its blocks up to the last
    // member's last byte) and where every member starts.
    static std::shared_ptr<const BlockIndex> ForSolidArchive(const ByteSource& source,
                                                             const ArchiveIndex& archive);
    // The same from the pieces it needs: the entries, where the data area
    // starts, and the key of an enciphered one (null: plain).
    static std::shared_ptr<const BlockIndex> ForSolidArchive(const ByteSource& source,
                                                             const std::vector<EntryInfo>& entries,
                                                             uint64_t dataAreaStart,
                                                             const ByteString* key);

    // Reads the next block header; false once the target is covered. With a
    // block buffer (kBlockBufferSize bytes) the whole block is read into it
    // and deciphered, ready for the block decoder, and *entry tells what it
    // is (decodedSize 0 for a block that is not listed); without one the
    // payload is skipped. Throws ReadFailure for damage and truncation.
    bool ScanNext(const ByteSource& source, uint8_t* blockBuffer = nullptr,
                  BlockEntry* entry = nullptr);
    // Scans until the block holding decodedOffset is listed or the scan ends.
    void ScanTo(const ByteSource& source, uint64_t decodedOffset);
    bool Complete() const { return covered >= target; }

    size_t BlockCount() const { return blocks.size(); }
    const BlockEntry& Block(size_t k) const { return blocks[k]; }
    // The block whose decoded bytes hold offset; BlockCount() when none does.
    size_t FindBlock(uint64_t decodedOffset) const;
    uint64_t DecodedSize() const { return covered; }  // of the blocks scanned
    uint32_t HeadersRead() const { return headersRead; }

    bool Enciphered() const { return enciphered; }
    // The cipher copies held (none for plain data): one per
    // kCipherCheckpointSpacing bytes of the run, about 2.6 % of its size.
    size_t CheckpointCount() const { return checkpoints.size(); }
    // The cipher as it stands at the first byte of listed block k.
    GcaCipher CipherAt(size_t k) const;

    // Solid archives: the block member i's first byte is in, and its offset
    // there. For a member without bytes: the block the preceding bytes ended
    // in and the offset after them (block 0, offset 0 before any byte).
    uint32_t MemberBlock(uint32_t i) const { return memberBlock[i]; }
    uint32_t MemberOffsetInBlock(uint32_t i) const { return memberOffset[i]; }

  private:
    struct Checkpoint {
        uint64_t filePosition;
        GcaCipher cipher;
    };

    std::vector<BlockEntry> blocks;
    std::vector<Checkpoint> checkpoints;
    std::vector<uint32_t> memberBlock;
    std::vector<uint32_t> memberOffset;
    uint64_t position;  // next header
    uint64_t covered = 0;
    uint64_t target;
    GcaCipher cipher;  // at position, when enciphered
    bool enciphered;
    bool strictMagic;
    uint32_t headersRead = 0;
};

}  // namespace duv
