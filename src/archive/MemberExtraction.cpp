// Getting one member out of an open archive. An ordinary archive finds member
// i by summing the packed sizes before it and keys the cipher per member
// (passphrase + name). A solid archive runs all members through one block
// sequence under one key stream, so a member is reached through an index of
// the blocks in which members start, with the cipher state at each of them.
#include <algorithm>

#include "archive/ArchiveFormat.h"
#include "archive/BlockIndex.h"
#include "archive/GcaArchive.h"

namespace duv {

int32_t GcaArchive::ExtractToBuffer(int32_t index, void* buffer) {
    if (headerRead == 0 && OpenArchive() == 0) return 0;
    if (!ValidIndex(index)) return 0;
    ByteString name = entryNames[index];
    ReportMessage(kMsgExtractBegin, name);
    uint64_t size = entries[index].size;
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
    const EntryInfo& entry = entries[index];
    progressTotal = entry.size;
    progressDone = 0;
    blockProgress = 0;
    runningCrc = 0;
    if (entry.size == 0) return 1;
    if (solid == 0) {
        stream->Seek(
            MemberOffsets()[index]);  // a failed seek shows as a short read or a CRC mismatch
        decrypting = encrypted;
        if (encrypted != 0) cipher.SetKey(KeyBase() + entryNames[index]);
        if (compressed != 0) {
            CopyBlocks(out, *stream, entry.size);
        } else {
            CopyStored(out, *stream, entry.size);
        }
    } else {
        if (indexBuilt == 0 && BuildSolidIndex() == 0) return 0;
        const bool resume = ResumesSolidDecoding(index);
        solidResumeIndex = -1;  // until this extraction has completed
        decrypting = encrypted;
        if (!resume) {
            solidRemaining = 0;
            stream->Seek(memberBlockOffset[index]);
            if (encrypted != 0) cipher = blockStates[memberBlockOrdinal[index]];
            progressTotal += memberOffsetInBlock[index];
            CopySolid(nullptr, *stream, memberOffsetInBlock[index]);  // earlier members' bytes
        }
        CopySolid(&out, *stream, entry.size);
        solidResumeIndex = index + 1;
    }
    if (checksummed != 0 && runningCrc != entry.crc) ReportMessage(kMsgMemberCrc, name);
    return 1;
}

bool GcaArchive::ResumesSolidDecoding(int32_t index) const {
    // The members between the last one extracted and this one hold no bytes,
    // and the decoder stands where this member's bytes begin: in the block
    // still being consumed, or at the start of the next one. The stream and
    // the cipher are then already where reading on needs them.
    if (solidResumeIndex < 0 || solidResumeIndex > index) return false;
    for (int32_t i = solidResumeIndex; i < index; ++i) {
        if (entries[i].size != 0) return false;
    }
    if (solidRemaining != 0) return memberOffsetInBlock[index] == solidOffset;
    return memberOffsetInBlock[index] == 0 && memberBlockOffset[index] == uint64_t(stream->Tell());
}

int32_t GcaArchive::BuildSolidIndex() {
    solidResumeIndex = -1;
    if (ReportMessage(kMsgBuildSolidIndex, ByteString()) != 0) return 0;
    if (headerRead == 0 || stream == nullptr || !stream->IsOpen()) return 0;
    solidRemaining = 0;
    solidBlockCount = 0;
    blockStates.clear();
    solidIndex = BlockIndex::ForSolidArchive(*stream->Source(), *Snapshot());
    solidBlockCount = solidIndex->HeadersRead();
    // One saved cipher per block a member starts in: the state that reads the
    // block from its first byte.
    const size_t count = entries.size();
    memberBlockOffset.assign(count, 0);
    memberBlockOrdinal.assign(count, 0);
    memberOffsetInBlock.assign(count, 0);
    uint32_t lastSaved = UINT32_MAX;
    for (size_t i = 0; i < count; ++i) {
        if (solidIndex->BlockCount() == 0) break;
        const uint32_t k = solidIndex->MemberBlock(uint32_t(i));
        if (entries[i].size != 0 && k != lastSaved) {
            blockStates.push_back(encrypted != 0 ? solidIndex->CipherAt(k) : cipher);
            lastSaved = k;
        }
        memberBlockOffset[i] = solidIndex->Block(k).filePosition;
        memberBlockOrdinal[i] = blockStates.empty() ? 0 : uint32_t(blockStates.size()) - 1;
        memberOffsetInBlock[i] = solidIndex->MemberOffsetInBlock(uint32_t(i));
    }
    indexBuilt = 1;
    return 1;
}

}  // namespace duv
