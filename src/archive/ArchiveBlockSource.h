#pragma once
// The block source of an opened archive for random access. Units:
//
//   solid archive     unit 0: the whole data area (the shared solid-block
//                     index); member i starts at the sum of the sizes before it
//   coded member i    unit i: its own block sequence, indexed from its block
//                     headers when first read
//   stored member i   unit i: its bytes in chunks of kStoredChunk; plain ones
//                     are read in place (ReadDirect), enciphered ones through
//                     key stream checkpoints every kStoredCheckpoint bytes
//
// A coded block is decoded on its own, from its file position with the cipher
// state the index gives for it and an empty LZP table (codec/BlockWorkspace.h
// says why that is exact, and when a block needs the ones before it). A block
// that does is decoded on a chain through the unit in order, which stays
// where it stopped, so a sequential read of such a unit decodes every block
// once. The table is all the state the chain carries from block to block:
// a copy of it is kept every kChainCheckpointEvery blocks (the table before
// that block, 256 KiB; at most kChainCheckpointsKept, 8 MiB, the least
// recently used dropped first; a unit of more blocks than they cover gets
// them spaced evenly over its length instead), and the chain starts from the
// nearest one at or before the block (the unit's first block, with an empty
// table, when there is none). So a read that needs the chain decodes at most
// one spacing of blocks before its own, whatever the order of the reads and
// however many readers take turns on the chain.
//
// The entry's CRC-32 is the reader's to check (ExpectedCrc): the format has
// no check of its own per block, so a block that decodes to wrong bytes
// shows only once the member's bytes are all known.
//
// Thread-safe: decoding borrows one of a few workspaces (up to about 7.3 MiB
// each, as much as the largest block decoded in it needs),
// so memory does not follow the number of calling threads; block indexes are
// kept for the most recently read units only.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "archive/ArchiveIndex.h"
#include "archive/BlockIndex.h"
#include "archive/MemberBlockSource.h"
#include "codec/BlockWorkspace.h"
#include "crypto/GcaCipher.h"
#include "stream/ByteSource.h"

namespace duv {

class ArchiveBlockSource : public MemberBlockSource {
  public:
    static constexpr uint64_t kStoredChunk = 256u << 10;
    static constexpr uint64_t kStoredCheckpoint = 4u << 20;
    static constexpr uint64_t kChainCheckpointEvery = 8;
    static constexpr size_t kChainCheckpointsKept = 32;

    // workspaces: how many blocks may be decoded at once (at least 1).
    ArchiveBlockSource(std::shared_ptr<const ByteSource> source,
                       std::shared_ptr<const ArchiveIndex> archive, unsigned workspaces,
                       size_t unitsKept = 256);
    ~ArchiveBlockSource() override;

    int32_t MemberCount() const override { return int32_t(archive->Count()); }
    Span MemberSpan(int32_t entry) override;
    std::shared_ptr<const std::vector<uint64_t>> BlockStarts(uint64_t unit) override;
    std::vector<uint8_t> DecodeBlock(uint64_t unit, uint64_t ordinal) override;
    // Plain stored members need no decoding: true and the bytes copied when
    // member entry is one (up to n, fewer at its end).
    bool ReadDirect(int32_t entry, uint64_t offset, void* out, uint64_t n,
                    uint64_t* copied) override;
    bool ExpectedCrc(int32_t entry, uint32_t* crc) override;

    // Blocks decoded on the in-order chain because they depend on earlier ones.
    uint64_t ChainDecodes();

  private:
    struct Unit;
    struct Workspace;

    std::shared_ptr<Unit> UnitOf(uint64_t unit);
    std::shared_ptr<Unit> MakeUnit(uint64_t unit);
    std::vector<uint8_t> DecodeStored(Unit& unit, uint64_t member, uint64_t ordinal);
    std::vector<uint8_t> DecodeCoded(Unit& unit, uint64_t id, uint64_t ordinal);
    std::vector<uint8_t> DecodeOnChain(const Unit& unit, uint64_t id, uint64_t ordinal);
    // With chainLock held: puts the chain where it can reach block ordinal
    // of unit id soonest (where it stands, or the nearest checkpoint).
    void PlaceChain(uint64_t id, uint64_t ordinal);
    void KeepCheckpoint(uint64_t id, uint64_t ordinal);
    // Reads, deciphers and decodes block k of index into out (its decoded size).
    void DecodeListed(const BlockIndex& index, size_t k, Workspace& w, uint8_t* out);
    bool IsStored() const { return !archive->compressed && !archive->solid; }

    std::unique_ptr<Workspace> Borrow();
    void GiveBack(std::unique_ptr<Workspace> w);

    std::shared_ptr<const ByteSource> source;
    std::shared_ptr<const ArchiveIndex> archive;
    std::vector<uint64_t> solidStarts;  // solid: each member's first byte in the data area

    std::mutex poolLock;
    std::condition_variable poolReturned;
    std::vector<std::unique_ptr<Workspace>> idle;
    unsigned workspaceLimit;
    unsigned workspacesMade = 0;

    std::mutex unitLock;
    std::condition_variable unitMade;
    size_t unitsKept;
    std::unordered_map<uint64_t, std::shared_ptr<Unit>> units;
    std::list<uint64_t> unitUses;  // most recent first
    std::unordered_map<uint64_t, bool> unitsBeingMade;

    // The in-order chain: the unit and block it decoded last, in a workspace
    // whose LZP table follows that block, and the tables it kept on its way.
    struct Checkpoint {
        uint64_t unit;
        uint64_t ordinal;  // the table before this block
        std::unique_ptr<int32_t[]> table;
    };
    std::mutex chainLock;
    std::list<Checkpoint> checkpoints;  // most recently used first
    std::unique_ptr<Workspace> chain;
    uint64_t chainUnit = UINT64_MAX;
    uint64_t chainNext = 0;
    uint64_t chainDecodes = 0;
};

}  // namespace duv
