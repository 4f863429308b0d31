/*
 * Delivers a member's bytes through one Read call whichever of four places holds them. The
 * constructor settles the place by precedence: packed, then spool, then source path, and otherwise
 * the member's in-memory data. Packed members and source files share Open and the FILE path, while
 * spools go through ReadSpool; for both, left counts down to the end. Read, Left and ExpectedSize
 * repeat the constructor's choice, so a new kind of source has to be added to all of them.
 */
#include "writer/MemberSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/SystemPath.h"

#ifdef _WIN32
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duv {

namespace {

bool SeekFile(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
    return fseeko64(file, int64_t(offset), SEEK_SET) == 0;
#else
    return fseeko(file, off_t(offset), SEEK_SET) == 0;
#endif
}

// Opens path for reading if it is a regular file; *size is its size then.
std::FILE* OpenRegular(const std::string& path, uint64_t* size, std::string* problem) {
#ifdef _WIN32
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *problem = std::strerror(errno);
        return nullptr;
    }
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        *problem = "not a regular file";
        return nullptr;
    }
    *size = uint64_t(info.st_size);
    return file;
#else
    const int fd = OpenAnyLength(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        *problem = std::strerror(errno);
        return nullptr;
    }
    // The open descriptor is examined rather than the path, so the type and size belong to the
    // very file that will be read, even if the name is replaced meanwhile.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        *problem = "not a regular file";
        return nullptr;
    }
    // Non-blocking mode was wanted only for the open; clearing it gives stdio an ordinary
    // descriptor.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        // A failed fdopen does not take over the descriptor, so it is closed here; after success,
        // fclose closes both.
        close(fd);
        *problem = std::strerror(ENOMEM);
        return nullptr;
    }
    *size = uint64_t(info.st_size);
    return file;
#endif
}

}  // namespace

MemberSource::MemberSource(const WriterMember& member, const WarningFn& warning)
    : member(member), warning(warning) {
    if (member.packed) {
        Open(member.packed->path, member.packed->offset, member.packed->packedSize);
    } else if (member.spool) {
        const uint64_t size = member.spool->Size();
        spoolAt = member.sourceOffset;
        // Checked before the subtractions below, which would otherwise wrap. With a spool of 100
        // bytes and an offset of 40, an open-ended member gets 60 bytes, and a length of 70 is
        // refused.
        if (spoolAt > size) throw WriterError("a spooled member ends early");
        left = member.sourceLength == UINT64_MAX ? size - spoolAt : member.sourceLength;
        if (left > size - spoolAt) throw WriterError("a spooled member ends early");
    } else if (!member.sourcePath.empty()) {
        Open(member.sourcePath, member.sourceOffset, member.sourceLength);
    }
}

MemberSource::~MemberSource() {
    if (file) std::fclose(file);
}

void MemberSource::Open(const std::string& from, uint64_t start, uint64_t length) {
    path = from;
    uint64_t size = 0;
    std::string problem;
    file = OpenRegular(path, &size, &problem);
    if (!file) throw WriterError("cannot read " + path + ": " + problem);
    // UINT64_MAX stands for "to the end of the file", so a whole file may still begin at a nonzero
    // start.
    whole = length == UINT64_MAX;
    if (whole) {
        left = size > start ? size - start : 0;
    } else {
        // Comparing length with size - start avoids the sum start + length, which could overflow.
        if (start > size || length > size - start) throw WriterError(path + " ends early");
        left = length;
    }
    // The seek takes a signed offset, so a start above INT64_MAX is refused before the cast.
    if (start != 0 && (start > uint64_t(INT64_MAX) || !SeekFile(file, start))) {
        throw WriterError("cannot read " + path);
    }
}

void MemberSource::Changed() {
    // Read can find the same change again on each call after the end, so the warning is given
    // once.
    if (warned) return;
    warned = true;
    if (warning) warning(path, "file changed as we read it");
}

size_t MemberSource::ReadSpool(uint8_t* destination, size_t count) {
    const size_t take = size_t(std::min<uint64_t>(count, left));
    OutputError error;
    if (take != 0 && !member.spool->ReadAt(spoolAt, destination, take, &error))
        throw WriterError("cannot read the spool file: " + error.text);
    spoolAt += take;
    left -= take;
    return take;
}

size_t MemberSource::Read(uint8_t* destination, size_t count) {
    // A member with both packed and spool set had its file opened by the constructor, so packed
    // has to win here too.
    if (member.spool && !member.packed) return ReadSpool(destination, count);
    if (!file) {
        const size_t take = std::min(count, member.data.size() - offset);
        if (take != 0) std::memcpy(destination, member.data.data() + offset, take);
        offset += take;
        return take;
    }
    const size_t want = size_t(std::min<uint64_t>(count, left));
    const size_t got = want ? std::fread(destination, 1, want, file) : 0;
    if (got < want && std::ferror(file)) throw WriterError("cannot read " + path);
    left -= got;
    if (got < want) {
        // A range, unlike a whole file, has a length the file must still hold.
        if (!whole) throw WriterError(path + " ends early");
        Changed();  // shorter than its size said
        // Later calls then want nothing and return 0 instead of trying the file again.
        left = 0;
    } else if (whole && left == 0 && got < count) {
        // The size is used up: one more byte tells whether the file grew.
        uint8_t probe;
        if (std::fread(&probe, 1, 1, file) == 1) Changed();
    }
    return got;
}

uint64_t MemberSource::Left() const {
    if (file || member.spool) return left;
    return member.data.size() - offset;
}

uint64_t MemberSource::ExpectedSize(const WriterMember& member) {
    // This is size, not the packedSize that Left counts down for such a member.
    if (member.packed) return member.packed->size;
    if (member.spool) {
        const uint64_t size = member.spool->Size();
        if (member.sourceLength != UINT64_MAX) return member.sourceLength;
        return size > member.sourceOffset ? size - member.sourceOffset : 0;
    }
    if (member.sourcePath.empty()) return member.data.size();
    if (member.sourceLength != UINT64_MAX) return member.sourceLength;
    uint64_t size = 0;
    std::string problem;
    std::FILE* file = OpenRegular(member.sourcePath, &size, &problem);
    if (!file) return 0;
    std::fclose(file);
    return size > member.sourceOffset ? size - member.sourceOffset : 0;
}

}  // namespace duv
