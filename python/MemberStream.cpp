#include "python/MemberStream.h"

#include "archive/ArchiveFormat.h"
#include "python/ModuleError.h"
#include "stream/ReadFailure.h"

namespace duv::python {

uint64_t MemberStream::Tell() {
    std::lock_guard<OwnedMutex> hold(lock);
    return reader->Tell();
}

void MemberStream::Seek(uint64_t offset) {
    std::lock_guard<OwnedMutex> hold(lock);
    reader->Seek(offset);
}

size_t MemberStream::Read(void* destination, size_t count) {
    std::lock_guard<OwnedMutex> hold(lock);
    if (!failure.empty()) throw ModuleError(ErrorKind::BadArchive, failure, failureCode);
    try {
        return reader->Read(destination, count);
    } catch (const ReadFailure& e) {
        if (e.error != ReadError::MemberCrc)
            throw ModuleError(ErrorKind::BadArchive,
                              std::string("damaged member data (") + ReadErrorName(e.error) + ")",
                              e.code);
        // Reading on past the check (after a seek back) would hand out bytes
        // known to be wrong without a word.
        failure = "CRC-32 mismatch";
        failureCode = kMsgMemberCrc;
    } catch (const GflException& e) {
        throw ModuleError(ErrorKind::BadArchive, "damaged member data", e.code);
    }
    throw ModuleError(ErrorKind::BadArchive, failure, failureCode);
}

}  // namespace duv::python
