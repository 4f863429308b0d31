#pragma once
// An immutable description of one opened archive: what its header says, the
// entries and their raw names, and where every member's data begin. Made once
// by the sequential reader (GcaArchive::Snapshot) and shared read-only by any
// number of threads (the extraction engine, random access).
//
// Member offsets are prefix sums: memberOffsets[i] is dataAreaStart plus the
// packed sizes of entries 0..i-1 (64-bit, wrapping as the format's sum does),
// and memberOffsets[count] is where the last member ends. They locate a
// member in O(1) and mean something only for ordinary (not solid) archives.
#include <cstdint>
#include <vector>

#include "archive/EntryInfo.h"
#include "archive/HeaderInfo.h"
#include "stream/ByteString.h"
#include "stream/ReadError.h"

namespace duv {

struct ArchiveIndex {
    HeaderInfo header;
    bool compressed = false;   // member data are sequences of blocks
    bool checksummed = false;  // members carry a CRC-32 to check
    bool encrypted = false;    // member data are enciphered
    bool solid = false;        // all members run through one block sequence
    uint32_t dataAreaStart = 0;
    std::vector<ByteString> names;  // as stored (Shift-JIS, backslashes)
    std::vector<EntryInfo> entries;
    std::vector<uint64_t> memberOffsets;  // entries.size() + 1 prefix sums
    ByteString keyBase;                   // the passphrase, or the format's default one
    uint64_t totalSize = 0;               // sum of the members' sizes (saturating)

    uint32_t Count() const { return uint32_t(entries.size()); }
    // The key of member i's data: keyBase + name in an ordinary archive; a
    // solid archive keys its whole data area with keyBase alone.
    ByteString MemberKey(uint32_t index) const { return solid ? keyBase : keyBase + names[index]; }

    // Whether member i's data can be what its entry declares, from the entry
    // table and the archive's size alone, before anything is read or
    // allocated. An ordinary archive's member must lie inside the file
    // (Truncated otherwise); stored, its size may not exceed its packed bytes
    // (it would read into the next member's), and coded, not what its packed
    // bytes could decode to at the format's best ratio (MaxDecodedBytes):
    // Corrupt. A solid archive's members share one block sequence: all of
    // them together may not exceed what the data area could decode to, and
    // the block index finds whether the blocks really hold them. Every front
    // end calls this before it extracts, so a damaged member costs nothing
    // and the other members read as ever.
    ReadResult CheckMember(uint32_t index, uint64_t sourceSize) const;
    // CheckMember, throwing ReadFailure with its result.
    void RequireMember(uint32_t index, uint64_t sourceSize) const;
    // The two checks from the fields they need, for the sequential reader,
    // which holds the same fields without a snapshot. start: the member's
    // first byte; total: the sum of all members' sizes.
    static ReadResult CheckOrdinaryMember(const EntryInfo& entry, uint64_t start, bool compressed,
                                          uint64_t sourceSize);
    static ReadResult CheckSolidMembers(uint64_t total, uint64_t dataAreaStart,
                                        uint64_t sourceSize);

    static uint64_t TotalSize(const std::vector<EntryInfo>& entries);
    static std::vector<uint64_t> PrefixSums(uint64_t dataAreaStart,
                                            const std::vector<EntryInfo>& entries);
};

}  // namespace duv
