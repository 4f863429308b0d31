/*
 * Walks the block headers of a run of member data and builds a table from decoded offsets to file
 * positions. Each ScanNext call moves the file position, the decoded byte count and the running
 * cipher forward together, so blocks are listed strictly in file order. FindBlock and CipherAt
 * answer from the stored entries alone and know only what has been scanned so far. ForSolidArchive
 * therefore finishes the scan before it places the members.
 */
#include "archive/BlockIndex.h"

#include <algorithm>

#include "archive/BlockRead.h"
#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/LittleEndian.h"
#include "stream/ReadFailure.h"

namespace duv {

BlockIndex::BlockIndex(uint64_t start, uint64_t target, const GcaCipher* cipher, bool strictMagic)
    : position(start), target(target), enciphered(cipher != nullptr), strictMagic(strictMagic) {
    if (cipher != nullptr) this->cipher = *cipher;
}

bool BlockIndex::ScanNext(const ByteSource& source, uint8_t* blockBuffer, BlockEntry* entry) {
    if (Complete()) return false;
    // Saved before the header is read, so the state belongs to the block's first byte. The first
    // call on enciphered data saves one, which gives each listed block a checkpoint to start from.
    if (enciphered && (checkpoints.empty() ||
                       position - checkpoints.back().filePosition >= kCipherCheckpointSpacing)) {
        checkpoints.push_back({position, cipher});
    }
    uint8_t header[kParamHeaderSize];
    uint8_t* block = blockBuffer != nullptr ? blockBuffer : header;
    // The input works on the index's own cipher, so reading and skipping both leave it at the next
    // header.
    SourceBlockInput in(source, position, enciphered ? &cipher : nullptr);
    ++headersRead;
    const BlockHead head = ReadBlockHead(in, block);
    BlockEntry found;
    found.filePosition = position;
    found.magic = LittleEndian::Load32(block);
    found.headerSize = head.headerSize;
    if (found.headerSize == 0) {
        Require(!strictMagic, ReadError::Corrupt, "unrecognised block magic");
        position = in.Position();
        if (entry != nullptr) *entry = BlockEntry{};
        return true;
    }
    found.packedSize = head.payload;
    found.decodedSize = head.header.blockSize;
    found.decodedOffset = covered;
    found.checkpoint = checkpoints.empty() ? 0 : uint32_t(checkpoints.size() - 1);
    if (blockBuffer != nullptr) {
        // Compared by subtraction because adding the header size to a huge packedSize could wrap
        // in 32 bits.
        Require(found.packedSize <= kBlockBufferSize - found.headerSize, ReadError::Corrupt,
                "a block is larger than the block buffer");
        in.Read(blockBuffer + found.headerSize, found.packedSize);
    } else {
        in.Skip(found.packedSize);
    }
    position = in.Position();
    covered += found.decodedSize;
    // Leaving out empty blocks keeps the decoded offsets strictly rising for the binary search.
    if (found.decodedSize != 0) blocks.push_back(found);
    if (entry != nullptr) *entry = found;
    return true;
}

void BlockIndex::ScanTo(const ByteSource& source, uint64_t decodedOffset) {
    // Equality needs one more block: with 100 bytes covered, offset 100 is the first byte of the
    // next one.
    while (covered <= decodedOffset && ScanNext(source)) {
    }
}

size_t BlockIndex::FindBlock(uint64_t decodedOffset) const {
    // Finds the first block starting after the offset; the one before it is the candidate. With
    // blocks at 0, 100 and 250, offset 120 stops at 250 and gives block 1.
    auto after = std::upper_bound(
        blocks.begin(), blocks.end(), decodedOffset,
        [](uint64_t offset, const BlockEntry& block) { return offset < block.decodedOffset; });
    if (after == blocks.begin()) return blocks.size();
    const size_t k = size_t(after - blocks.begin()) - 1;
    return decodedOffset - blocks[k].decodedOffset < blocks[k].decodedSize ? k : blocks.size();
}

GcaCipher BlockIndex::CipherAt(size_t k) const {
    const Checkpoint& from = checkpoints[blocks[k].checkpoint];
    GcaCipher state = from.cipher;
    // The distance is in file bytes, since headers and unlisted blocks use up key stream too.
    AdvanceKeystream(state, blocks[k].filePosition - from.filePosition);
    return state;
}

std::shared_ptr<const BlockIndex> BlockIndex::ForSolidArchive(const ByteSource& source,
                                                              const ArchiveIndex& archive) {
    return ForSolidArchive(source, archive.entries, archive.dataAreaStart,
                           archive.encrypted ? &archive.keyBase : nullptr);
}

std::shared_ptr<const BlockIndex> BlockIndex::ForSolidArchive(const ByteSource& source,
                                                              const std::vector<EntryInfo>& entries,
                                                              uint64_t dataAreaStart,
                                                              const ByteString* key) {
    uint64_t total = 0;
    for (const EntryInfo& entry : entries) {
        Require(entry.size <= UINT64_MAX - total, ReadError::LimitExceeded,
                "the members' sizes add up to more than 2^64 bytes");
        total += entry.size;
    }
    GcaCipher keyed;
    if (key != nullptr) keyed.SetKey(*key);
    auto index =
        std::make_shared<BlockIndex>(dataAreaStart, total, key != nullptr ? &keyed : nullptr, true);
    while (index->ScanNext(source)) {
    }
    // Each member's first byte, or for an empty one the end of the bytes
    // before it.
    const uint32_t count = uint32_t(entries.size());
    index->memberBlock.assign(count, 0);
    index->memberOffset.assign(count, 0);
    uint64_t start = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t size = entries[i].size;
        // An empty member looks up the byte before it. With sizes 100, 0, 50 and a first block of
        // 120 bytes, member 1 looks up 99 and gets block 0, offset 100. At start 0 the subtraction
        // wraps, but the next test keeps that value from being used.
        const uint64_t at = size != 0 ? start : start - 1;
        if (size != 0 || start != 0) {
            const size_t k = index->FindBlock(at);
            if (k < index->blocks.size()) {
                index->memberBlock[i] = uint32_t(k);
                index->memberOffset[i] = uint32_t(start - index->blocks[k].decodedOffset);
            }
        }
        start += size;
    }
    return index;
}

}  // namespace duv
