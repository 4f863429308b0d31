/*
 * Reads one member through shared random-access readers, keeping only a position, a cursor and the
 * lock of its own. Read moves the position forward piece by piece and puts it back when the data
 * are damaged. CheckFraming looks up the blocks without reading member bytes, and ForgetFailures
 * swaps the readers for fresh ones. Failures of the lower layers become ModuleError (BadArchive).
 */
#include "python/MemberStream.h"

#include <algorithm>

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

constexpr uint64_t kPiece = uint64_t(1) << 20;

// A CRC-32 mismatch keeps its own message code, so callers can tell it from other damage; the rest
// share the short-read code, with a reason "x" giving "damaged member data (x)".
[[noreturn]] void Damaged(const DamagedBlock& block) {
    if (block.reason == RandomAccessReader::kCrcMismatch)
        throw ModuleError(ErrorKind::BadArchive, block.reason, kMsgMemberCrc);
    const std::string why = block.reason.empty() ? "" : " (" + block.reason + ")";
    throw ModuleError(ErrorKind::BadArchive, "damaged member data" + why, GflException::kShortRead);
}

}  // namespace

size_t MemberStream::Read(void* destination, size_t count) {
    std::lock_guard<OwnedMutex> hold(lock);
    const uint64_t start = position.load();
    try {
        // A large read goes in pieces: each piece after the first continues
        // the one before, so the reader sees a sequential read and decodes
        // the blocks ahead of it on the readahead threads meanwhile.
        auto* out = static_cast<uint8_t*>(destination);
        size_t done = 0;
        while (done < count) {
            const uint64_t from = position.load();
            // A read of 2.5 MiB from position 0 asks for 1 MiB at 0, 1 MiB at 1 MiB and 0.5 MiB at
            // 2 MiB. A piece that comes back short is followed by another request where it
            // stopped, until one returns 0.
            const uint64_t got = readers->Reader().Read(
                entry, from, out + done, std::min<uint64_t>(count - done, kPiece), &cursor);
            position.store(from + got);
            done += size_t(got);
            if (got == 0) break;
        }
        return done;
    } catch (const DamagedBlock& block) {
        position.store(start);  // a read that fails delivers nothing
        Damaged(block);
    } catch (const GflException& e) {
        position.store(start);
        throw ModuleError(ErrorKind::BadArchive, "damaged member data", e.code);
    }
}

void MemberStream::CheckFraming() {
    std::lock_guard<OwnedMutex> hold(lock);
    try {
        MemberBlockSource& blocks = readers->Reader().Source();
        // The block starts themselves are dropped: the call is made for the exception it throws
        // when they cannot be found.
        blocks.BlockStarts(blocks.MemberSpan(entry).unit);
    } catch (const DamagedBlock& block) {
        Damaged(block);
    } catch (const GflException& e) {
        throw ModuleError(ErrorKind::BadArchive, "damaged member data", e.code);
    }
}

void MemberStream::ForgetFailures() {
    std::lock_guard<OwnedMutex> hold(lock);
    // Other streams may still hold the old readers, which live until the last of them lets go.
    readers = supply->Renew(readers);
}

}  // namespace duv::python
