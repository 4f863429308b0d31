/*
 * Delivers a member's bytes from memory or from an open file, as chosen once in the constructor. A
 * null file means memory, and Read branches on that. The member is held by reference and must
 * outlive the source.
 */
#include "writer/MemberSource.h"

#include <algorithm>
#include <cstring>

namespace duv {

namespace {

bool SeekFile(std::FILE* file, uint64_t offset, int whence) {
#ifdef _WIN32
    // Plain fseek takes a long, which has 32 bits on Windows and cannot reach past 2 GiB.
    return fseeko64(file, int64_t(offset), whence) == 0;
#else
    return fseeko(file, off_t(offset), whence) == 0;
#endif
}

int64_t TellFile(std::FILE* file) {
#ifdef _WIN32
    return ftello64(file);
#else
    return ftello(file);
#endif
}

}  // namespace

MemberSource::MemberSource(const WriterMember& member) : member(member) {
    if (member.packed) {
        Open(member.packed->path, member.packed->offset, member.packed->packedSize);
    } else if (!member.sourcePath.empty()) {
        Open(member.sourcePath, member.sourceOffset, member.sourceLength);
    }
}

MemberSource::~MemberSource() {
    if (file) std::fclose(file);
}

void MemberSource::Open(const std::string& from, uint64_t start, uint64_t length) {
    path = from;
    left = length;
    file = std::fopen(path.c_str(), "rb");
    if (!file) throw WriterError("cannot open " + path);
    // Larger offsets would turn negative in the signed conversion. A start of 0 skips the seek, so
    // input that cannot seek still opens.
    if (start != 0 && (start > uint64_t(INT64_MAX) || !SeekFile(file, start, SEEK_SET))) {
        throw WriterError("cannot read " + path);
    }
}

size_t MemberSource::Read(uint8_t* destination, size_t count) {
    if (!file) {
        const size_t take = std::min(count, member.data.size() - offset);
        // An empty vector may give a null pointer, which memcpy must not receive even for 0 bytes.
        if (take != 0) std::memcpy(destination, member.data.data() + offset, take);
        offset += take;
        return take;
    }
    // A range of 10 bytes read 8 at a time gives 8, then 2, then 0.
    const size_t want = size_t(std::min<uint64_t>(count, left));
    const size_t got = std::fread(destination, 1, want, file);
    if (got < want && std::ferror(file)) throw WriterError("cannot read " + path);
    // A range, unlike a whole file, has a length the file must still hold.
    if (got < want && left != UINT64_MAX) throw WriterError(path + " ends early");
    // UINT64_MAX marks reading to the end of the file and is not counted down, or it would be
    // taken for a range.
    if (left != UINT64_MAX) left -= got;
    return got;
}

uint64_t MemberSource::ExpectedSize(const WriterMember& member) {
    if (member.packed) return member.packed->size;
    if (member.sourcePath.empty()) return member.data.size();
    if (member.sourceLength != UINT64_MAX) return member.sourceLength;
    // Opened the way Read opens it, so the path means the same file.
    std::FILE* file = std::fopen(member.sourcePath.c_str(), "rb");
    if (!file) return 0;
    const int64_t size = SeekFile(file, 0, SEEK_END) ? TellFile(file) : -1;
    std::fclose(file);
    // The comparison comes before the subtraction, which would wrap for an offset past the end:
    // size 100 with offset 30 gives 70, with offset 120 gives 0. A failed seek or tell leaves -1
    // and also gives 0.
    return size > 0 && uint64_t(size) > member.sourceOffset ? uint64_t(size) - member.sourceOffset
                                                            : 0;
}

}  // namespace duv
