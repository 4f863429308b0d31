#include "python/MemberStream.h"

#include "archive/ArchiveFormat.h"
#include "archive/MemberBlockSource.h"
#include "python/ModuleError.h"
#include "stream/GflException.h"

namespace duv::python {

uint64_t MemberStream::Tell() {
    return position.load();
}

void MemberStream::Seek(uint64_t offset) {
    position.store(offset);
}

namespace {

[[noreturn]] void Damaged(const DamagedBlock& block) {
    if (block.reason == RandomAccessReader::kCrcMismatch)
        throw ModuleError(ErrorKind::BadArchive, block.reason, kMsgMemberCrc);
    const std::string why = block.reason.empty() ? "" : " (" + block.reason + ")";
    throw ModuleError(ErrorKind::BadArchive, "damaged member data" + why, GflException::kShortRead);
}

}  // namespace

size_t MemberStream::Read(void* destination, size_t count) {
    std::lock_guard<OwnedMutex> hold(lock);
    try {
        const uint64_t from = position.load();
        const uint64_t got = readers->Reader().Read(entry, from, destination, count, &cursor);
        position.store(from + got);
        return size_t(got);
    } catch (const DamagedBlock& block) {
        Damaged(block);
    } catch (const GflException& e) {
        throw ModuleError(ErrorKind::BadArchive, "damaged member data", e.code);
    }
}

void MemberStream::CheckFraming() {
    std::lock_guard<OwnedMutex> hold(lock);
    try {
        MemberBlockSource& blocks = readers->Reader().Source();
        blocks.BlockStarts(blocks.MemberSpan(entry).unit);
    } catch (const DamagedBlock& block) {
        Damaged(block);
    } catch (const GflException& e) {
        throw ModuleError(ErrorKind::BadArchive, "damaged member data", e.code);
    }
}

void MemberStream::ForgetFailures() {
    std::lock_guard<OwnedMutex> hold(lock);
    readers = supply->Renew(readers);
}

}  // namespace duv::python
