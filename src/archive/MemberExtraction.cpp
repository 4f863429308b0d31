// Getting one member out of an open archive. An ordinary archive finds member
// i by summing the packed sizes before it and keys the cipher per member
// (passphrase + name). A solid archive runs all members through one block
// sequence under one key stream, so a member is reached through an index of
// the blocks (BlockIndex), which gives the block a member starts in and the
// cipher state there.
#include <algorithm>

#include "archive/ArchiveFormat.h"
#include "archive/BlockIndex.h"
#include "archive/GcaArchive.h"
#include "stream/ReadFailure.h"

namespace duv {

namespace {

void RequireResult(const ReadResult& result) {
    if (!result.Ok()) throw ReadFailure(result.error, result.message);
}

}  // namespace

int32_t GcaArchive::ExtractToBuffer(int32_t index, void* buffer) {
    if (headerRead == 0 && OpenArchive() == 0) return 0;
    if (!ValidIndex(index)) return 0;
    ByteString name = Names()[index];
    ReportMessage(kMsgExtractBegin, name);
    uint64_t size = Entries()[index].size;
    if ((size >> 32) != 0) {
        ReportMessage(kMsgMemberTooLarge, name);
        return 0;
    }
    MemoryStream out;
    out.Attach(buffer, uint32_t(size));
    if (ExtractMember(out, index, name) == 0) return 0;
    ReportMessage(kMsgExtractEnd, name);
    return 1;
}

int32_t GcaArchive::ExtractMember(Stream& out, int32_t index, const ByteString& name) {
    // Without the work buffers nothing can be decoded.
    if (buffersReady == 0 || stream == nullptr || !ValidIndex(index)) return 0;
    const EntryInfo& entry = Entries()[index];
    progressTotal = entry.size;
    progressDone = 0;
    blockProgress = 0;
    runningCrc = 0;
    if (entry.size == 0) return 1;
    // A size its data could not hold is damage found before anything is read
    // (in a solid archive once the index question has been answered).
    if (solid == 0) {
        RequireResult(CheckMemberData(index));
        stream->Seek(
            MemberOffsets()[index]);  // a failed seek shows as a short read or a CRC mismatch
        decrypting = encrypted;
        if (encrypted != 0) cipher.SetKey(KeyBase() + Names()[index]);
        if (compressed != 0) {
            // A member's blocks see no entry another member's blocks set:
            // its bytes do not depend on what was extracted before it.
            EmptyLzpTable();
            CopyBlocks(out, *stream, entry.size);
        } else {
            CopyStored(out, *stream, entry.size);
        }
    } else {
        if (indexBuilt == 0) {
            if (ReportMessage(kMsgBuildSolidIndex, ByteString()) != 0) return 0;
            // A data area found damaged fails every member at once, without
            // being scanned again for each.
            RequireResult(solidIndexFailure);
            try {
                RequireResult(CheckMemberData(index));
                if (BuildSolidIndex(false) == 0) return 0;
            } catch (const ReadFailure& failure) {
                solidIndexFailure = failure.Result();
                throw;
            }
        }
        const uint64_t runStart = MemberRunStart(index);
        const bool resume = ResumesSolidDecoding(runStart);
        solidResumeValid = false;  // until this extraction has completed
        decrypting = encrypted;
        if (resume) {
            // Earlier members' bytes in the block still decoded.
            const uint64_t between = runStart - solidRunPosition;
            progressTotal += between;
            CopySolid(nullptr, *stream, between);
        } else {
            const uint32_t k = solidIndex->MemberBlock(uint32_t(index));
            const uint32_t offset = solidIndex->MemberOffsetInBlock(uint32_t(index));
            solidRemaining = 0;
            // The data area's first block starts on an empty table.
            if (k == 0) EmptyLzpTable();
            stream->Seek(solidIndex->Block(k).filePosition);
            if (encrypted != 0) cipher = solidIndex->CipherAt(k);
            progressTotal += offset;
            CopySolid(nullptr, *stream, offset);  // earlier members' bytes
        }
        CopySolid(&out, *stream, entry.size);
        solidRunPosition = runStart + entry.size;
        solidResumeValid = true;
    }
    if (checksummed != 0 && runningCrc != entry.crc) ReportMessage(kMsgMemberCrc, name);
    return 1;
}

ReadResult GcaArchive::CheckMemberData(int32_t index) {
    if (Entries()[index].size == 0) return {};
    const uint64_t archiveBytes = stream != nullptr ? stream->Source()->Size() : 0;
    if (solid != 0) {
        if (!memberTotalKnown) {
            memberTotal = ArchiveIndex::TotalSize(Entries());
            memberTotalKnown = true;
        }
        return ArchiveIndex::CheckSolidMembers(memberTotal, dataAreaStart, archiveBytes);
    }
    return ArchiveIndex::CheckOrdinaryMember(Entries()[index], MemberOffsets()[index],
                                             compressed != 0, archiveBytes);
}

uint64_t GcaArchive::MemberRunStart(int32_t index) const {
    const uint32_t k = solidIndex->MemberBlock(uint32_t(index));
    return solidIndex->Block(k).decodedOffset + solidIndex->MemberOffsetInBlock(uint32_t(index));
}

bool GcaArchive::ResumesSolidDecoding(uint64_t runStart) const {
    // The decoder stands at solidRunPosition with the stream and the cipher
    // where reading on needs them. A member that starts in the rest of the
    // block still in outputBuffer is reached by passing over the bytes
    // between (no decoding), one that starts right after it by reading on.
    // Anything else seeks to the member's block and decodes from its start.
    return solidResumeValid && runStart >= solidRunPosition &&
           runStart - solidRunPosition <= solidRemaining;
}

int32_t GcaArchive::BuildSolidIndex(bool ask) {
    solidResumeValid = false;
    if (ask && ReportMessage(kMsgBuildSolidIndex, ByteString()) != 0) return 0;
    if (headerRead == 0 || stream == nullptr || !stream->IsOpen()) return 0;
    solidRemaining = 0;
    solidBlockCount = 0;
    // Block positions and decoded offsets, with cipher checkpoints only for
    // enciphered data; a member's block and offset come from it.
    const ByteString key = KeyBase();
    solidIndex = BlockIndex::ForSolidArchive(*stream->Source(), Entries(), dataAreaStart,
                                             encrypted != 0 ? &key : nullptr);
    solidBlockCount = solidIndex->HeadersRead();
    indexBuilt = 1;
    return 1;
}

}  // namespace duv
