#include "archive/MemberReader.h"

#include <algorithm>
#include <cstring>

#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/ReadFailure.h"

namespace duv {

MemberReader::MemberReader(std::shared_ptr<const ByteSource> source,
                           std::shared_ptr<const ArchiveIndex> archive, uint32_t index,
                           std::shared_ptr<const BlockIndex> solidIndex)
    : source(std::move(source)),
      archive(std::move(archive)),
      index(index),
      solidIndex(std::move(solidIndex)) {
    Require(this->source != nullptr && this->archive != nullptr && index < this->archive->Count(),
            ReadError::Corrupt, "no such member");
    entry = this->archive->entries[index];
    const ArchiveIndex& a = *this->archive;
    // A size its data could not hold is damage found before anything is read.
    a.RequireMember(index, this->source->Size());
    if (a.solid) {
        if (this->solidIndex == nullptr)
            this->solidIndex = BlockIndex::ForSolidArchive(*this->source, a);
        const BlockIndex& blocks = *this->solidIndex;
        if (entry.size != 0) {
            firstBlock = blocks.MemberBlock(index);
            Require(firstBlock < blocks.BlockCount(), ReadError::Truncated,
                    "the data area ends before this member");
            runStart = blocks.Block(firstBlock).decodedOffset + blocks.MemberOffsetInBlock(index);
        }
    } else if (a.compressed) {
        GcaCipher keyed;
        if (a.encrypted) keyed.SetKey(a.MemberKey(index));
        ownBlocks = std::make_unique<BlockIndex>(a.memberOffsets[index], entry.size,
                                                 a.encrypted ? &keyed : nullptr, false);
    } else if (a.encrypted) {
        cipher.SetKey(a.MemberKey(index));
    }
}

size_t MemberReader::Read(void* buffer, size_t n) {
    if (position >= entry.size || n == 0) return 0;
    n = size_t(std::min<uint64_t>(n, entry.size - position));
    auto* out = static_cast<uint8_t*>(buffer);
    const bool coded = archive->solid || archive->compressed;
    size_t done = 0;
    while (done < n) {
        const size_t got =
            coded ? ReadCoded(out + done, n - done) : ReadStored(out + done, n - done);
        if (position == crcPosition) {
            if (archive->checksummed)
                runningCrc = checksum.Update(out + done, uint32_t(got), runningCrc);
            crcPosition += got;
        }
        position += got;
        done += got;
    }
    if (position == entry.size) FinishInOrder();
    return done;
}

void MemberReader::FinishInOrder() {
    // The member's blocks hold more than its size: the bytes up to the size
    // were delivered, the overrun fails as the sequential reader's short write.
    if (ownBlocks != nullptr && decodedBlock != kNone) {
        const BlockEntry& last = ownBlocks->Block(decodedBlock);
        Require(last.decodedOffset + last.decodedSize <= entry.size, ReadError::ShortWrite,
                "the member's blocks hold more than its size");
    }
    if (crcPosition != entry.size || crcChecked) return;
    crcChecked = true;
    Require(!archive->checksummed || runningCrc == entry.crc, ReadError::MemberCrc,
            "the member's bytes do not match its CRC-32");
}

size_t MemberReader::ReadStored(uint8_t* out, size_t n) {
    // Pieces of at most a stored chunk keep the key stream calls small.
    n = std::min<size_t>(n, kStoredChunkSize);
    source->ReadExactly(archive->memberOffsets[index] + position, out, n);
    if (archive->encrypted) {
        if (position < cipherPosition) {
            cipher.SetKey(archive->MemberKey(index));
            cipherPosition = 0;
        }
        AdvanceKeystream(cipher, position - cipherPosition);
        CipherInRuns(cipher, out, n);
        cipherPosition = position + n;
    }
    return n;
}

size_t MemberReader::ReadCoded(uint8_t* out, size_t n) {
    const uint64_t runOffset = runStart + position;
    LoadBlockHolding(runOffset);
    const BlockEntry& block = Blocks().Block(decodedBlock);
    const uint64_t inBlock = runOffset - block.decodedOffset;
    const size_t take = size_t(std::min<uint64_t>(n, block.decodedSize - inBlock));
    std::memcpy(out, outputBuffer.data() + inBlock, take);
    return take;
}

void MemberReader::LoadBlockHolding(uint64_t runOffset) {
    if (workspace == nullptr) {
        workspace = std::make_unique<BlockWorkspace>();
        blockBuffer.assign(kBlockBufferSize, 0);
        outputBuffer.resize(kOutputBufferSize);
    }
    if (decodedBlock != kNone) {
        const BlockEntry& current = Blocks().Block(decodedBlock);
        if (runOffset - current.decodedOffset < current.decodedSize &&
            runOffset >= current.decodedOffset)
            return;
    }
    size_t k = Blocks().FindBlock(runOffset);
    if (k == Blocks().BlockCount() && ownBlocks != nullptr) {
        // Not scanned yet. Reading on from the last block scanned decodes each
        // block as the scan reads it, deciphering it once.
        const bool atScanEnd = decodedBlock == kNone ? ownBlocks->BlockCount() == 0
                                                     : decodedBlock + 1 == ownBlocks->BlockCount();
        if (atScanEnd && DecodeNextScanned(runOffset)) return;
        ownBlocks->ScanTo(*source, runOffset);
        k = ownBlocks->FindBlock(runOffset);
    }
    Require(k < Blocks().BlockCount(), ReadError::Truncated,
            "the member's blocks end before its size");
    // Continue from the block decoded last when it lies before k. Otherwise
    // try block k alone on an empty table: it decodes only when every match
    // of the block finds its context written earlier in the block itself, and
    // then its bytes are exactly those of a decode from the member's start.
    // A block that needs older entries fails on the empty ones and is decoded
    // again from the member's first block.
    const bool continues = decodedBlock != kNone && decodedBlock < k && decodedBlock >= firstBlock;
    if (continues) {
        if (TryDecode(decodedBlock + 1, k)) return;
    } else if (k != firstBlock) {
        decodedBlock = kNone;
        workspace->ResetLzpTable();
        tableExact = false;
        if (TryDecode(k, k)) return;
    }
    DecodeExactly(k);
}

bool MemberReader::TryDecode(size_t first, size_t k) {
    try {
        DecodeListed(first, k);
        return true;
    } catch (const ReadFailure&) {
        if (tableExact) throw;  // real damage
        return false;
    }
}

void MemberReader::DecodeExactly(size_t k) {
    decodedBlock = kNone;
    workspace->ResetLzpTable();
    tableExact = true;
    DecodeListed(firstBlock, k);
}

bool MemberReader::DecodeNextScanned(uint64_t runOffset) {
    if (decodedBlock == kNone) {
        workspace->ResetLzpTable();
        tableExact = true;
    }
    BlockEntry found;
    while (ownBlocks->ScanNext(*source, blockBuffer.data(), &found)) {
        if (found.decodedSize == 0) continue;
        const size_t k = ownBlocks->BlockCount() - 1;
        try {
            DecodeBuffer(k);
        } catch (const ReadFailure&) {
            if (tableExact) throw;
            DecodeExactly(k);  // it needs entries older than the table holds
        }
        if (runOffset - found.decodedOffset < found.decodedSize) return true;
    }
    return false;
}

void MemberReader::DecodeListed(size_t first, size_t k) {
    for (size_t j = first; j <= k; ++j) DecodeListedBlock(j);
}

void MemberReader::DecodeListedBlock(size_t k) {
    const BlockIndex& blocks = Blocks();
    const BlockEntry& block = blocks.Block(k);
    const uint64_t bytes = uint64_t(block.headerSize) + block.packedSize;
    Require(bytes <= kBlockBufferSize, ReadError::Corrupt,
            "a block is larger than the block buffer");
    decodedBlock = kNone;
    source->ReadExactly(block.filePosition, blockBuffer.data(), size_t(bytes));
    if (blocks.Enciphered()) {
        // The key stream of the block read last runs on to this one when it
        // is near; otherwise it comes from the index's checkpoint.
        const bool runsOn =
            cipherValid && cipherPosition <= block.filePosition &&
            block.filePosition - cipherPosition < BlockIndex::kCipherCheckpointSpacing;
        if (runsOn) {
            AdvanceKeystream(cipher, block.filePosition - cipherPosition);
        } else {
            cipher = blocks.CipherAt(k);
        }
        CipherInRuns(cipher, blockBuffer.data(), bytes);
        cipherPosition = block.filePosition + bytes;
        cipherValid = true;
    }
    DecodeBuffer(k);
}

void MemberReader::DecodeBuffer(size_t k) {
    decodedBlock = kNone;  // until the block has decoded: the LZP table is then unknown
    const uint32_t n = workspace->Decoder().DecodeBlock(outputBuffer.data(), blockBuffer.data());
    Require(n == Blocks().Block(k).decodedSize, ReadError::Corrupt, "a block changed while read");
    decodedBlock = k;
}

}  // namespace duv
