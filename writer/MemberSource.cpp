#include "writer/MemberSource.h"

#include <algorithm>
#include <cstring>

namespace duv {

MemberSource::MemberSource(const WriterMember& member) : member(member) {
    if (member.sourcePath.empty()) return;
    file = std::fopen(member.sourcePath.c_str(), "rb");
    if (!file) throw WriterError("cannot open " + member.sourcePath);
}

MemberSource::~MemberSource() {
    if (file) std::fclose(file);
}

size_t MemberSource::Read(uint8_t* destination, size_t count) {
    if (!file) {
        const size_t take = std::min(count, member.data.size() - offset);
        if (take != 0) std::memcpy(destination, member.data.data() + offset, take);
        offset += take;
        return take;
    }
    const size_t got = std::fread(destination, 1, count, file);
    if (got < count && std::ferror(file)) throw WriterError("cannot read " + member.sourcePath);
    return got;
}

uint64_t MemberSource::ExpectedSize(const WriterMember& member) {
    if (member.sourcePath.empty()) return member.data.size();
    // Opened the way Read opens it, so the path means the same file.
    std::FILE* file = std::fopen(member.sourcePath.c_str(), "rb");
    if (!file) return 0;
#ifdef _WIN32
    const int64_t size = fseeko64(file, 0, SEEK_END) == 0 ? ftello64(file) : -1;
#else
    const int64_t size = fseeko(file, 0, SEEK_END) == 0 ? ftello(file) : -1;
#endif
    std::fclose(file);
    return size > 0 ? uint64_t(size) : 0;
}

}  // namespace duv
