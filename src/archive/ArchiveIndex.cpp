/*
 * Decides from sizes alone whether a member's declared size is possible, and adds up the sizes
 * that place members in the file. CheckMember tests the one member or, in a solid archive, the
 * total of all of them. RequireMember throws what that check reports.
 */
#include "archive/ArchiveIndex.h"

#include "codec/BlockFormat.h"
#include "stream/ReadFailure.h"

namespace duv {

ReadResult ArchiveIndex::CheckMember(uint32_t index, uint64_t sourceSize) const {
    if (index >= Count()) return {ReadError::Corrupt, "no such member"};
    // Passes before the member's offset or the solid total is looked at.
    if (entries[index].size == 0) return {};
    return solid
               ? CheckSolidMembers(totalSize, dataAreaStart, sourceSize)
               : CheckOrdinaryMember(entries[index], memberOffsets[index], compressed, sourceSize);
}

ReadResult ArchiveIndex::CheckOrdinaryMember(const EntryInfo& entry, uint64_t start,
                                             bool compressed, uint64_t sourceSize) {
    if (entry.size == 0) return {};
    // start is compared first so that sourceSize - start cannot wrap. With 100 source bytes and
    // start 90, a packedSize of 20 exceeds the 10 left.
    if (start > sourceSize || entry.packedSize > sourceSize - start)
        return {ReadError::Truncated, "the member's data run past the end of the archive"};
    const uint64_t most = compressed ? MaxDecodedBytes(entry.packedSize) : entry.packedSize;
    if (entry.size > most)
        return {ReadError::Corrupt, compressed
                                        ? "the member declares more bytes than its data could hold"
                                        : "the member's stored bytes run into the next member's"};
    return {};
}

ReadResult ArchiveIndex::CheckSolidMembers(uint64_t total, uint64_t dataAreaStart,
                                           uint64_t sourceSize) {
    // A data area starting past the end counts as 0 bytes instead of wrapping to a huge size.
    const uint64_t area = sourceSize > dataAreaStart ? sourceSize - dataAreaStart : 0;
    if (total > MaxDecodedBytes(area))
        return {ReadError::Corrupt, "the members declare more bytes than the data area could hold"};
    return {};
}

void ArchiveIndex::RequireMember(uint32_t index, uint64_t sourceSize) const {
    ReadResult result = CheckMember(index, sourceSize);
    if (!result.Ok()) throw ReadFailure(result.error, result.message);
}

uint64_t ArchiveIndex::TotalSize(const std::vector<EntryInfo>& entries) {
    uint64_t total = 0;
    // Compares before adding; once at UINT64_MAX the total stays there.
    for (const EntryInfo& entry : entries)
        total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
    return total;
}

std::vector<uint64_t> ArchiveIndex::PrefixSums(uint64_t dataAreaStart,
                                               const std::vector<EntryInfo>& entries) {
    std::vector<uint64_t> offsets;
    offsets.reserve(entries.size() + 1);
    uint64_t offset = dataAreaStart;
    offsets.push_back(offset);
    // A start of 16 and packed sizes 10 and 5 give 16, 26, 31.
    for (const EntryInfo& entry : entries) {
        offset += entry.packedSize;
        offsets.push_back(offset);
    }
    return offsets;
}

}  // namespace duv
