/*
 * Turns the entry table into file ranges in one pass, adding up packed sizes from the start of the
 * data area. With the area at 100 and sizes 30 and 50, the members start at 100 and 130.
 */
#include "writer/PackedMembers.h"

#include "writer/ArchiveLayout.h"
#include "writer/WriterError.h"

namespace duv {

std::vector<PackedMember> PackedMembersOf(GcaArchive& reader, const std::string& path,
                                          const ByteString& passphrase) {
    if (reader.IsSolid()) throw WriterError("the members of a solid archive share their blocks");
    const int32_t count = reader.GetEntryCount();
    // A negative count would become a huge size_t, so it yields an empty list.
    std::vector<PackedMember> members(count > 0 ? size_t(count) : 0);
    uint64_t offset = reader.GetDataAreaStart();
    for (size_t i = 0; i < members.size(); ++i) {
        const EntryInfo info = reader.GetEntryInfo(int32_t(i));
        PackedMember& member = members[i];
        member.path = path;
        member.offset = offset;
        member.packedSize = info.packedSize;
        member.size = info.size;
        member.crc = info.crc;
        member.compressed = reader.IsCompressed() != 0;
        member.encrypted = reader.IsEncrypted() != 0;
        // The key depends on the entry's name as well as the passphrase, so each member gets its
        // own.
        if (member.encrypted) member.key = MemberKey(passphrase, reader.GetEntryName(int32_t(i)));
        if (info.packedSize > UINT64_MAX - offset) throw WriterError("packed sizes overflow");
        offset += info.packedSize;
    }
    return members;
}

}  // namespace duv
