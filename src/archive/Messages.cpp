// Reports to the installed handlers. Without a message handler every question
// is answered -1, which the callers take as a refusal.
#include <utility>

#include "archive/ArchiveFormat.h"
#include "archive/GcaArchive.h"

namespace duv {

int32_t GcaArchive::ReportMessage(uint32_t code, ByteString text) {
    const int32_t answer =
        messageHandler == nullptr ? -1 : messageHandler(code, std::move(text), this);
    // A question about the header that is refused ends the opening: record why.
    if (answer != 0) {
        switch (code) {
            case kMsgNeedPassphrase:
                openError = ReadError::PassphraseNeeded;
                break;
            case kMsgWrongPassphrase:
                openError = ReadError::WrongPassphrase;
                break;
            case kMsgHeaderCrc:
                openError = ReadError::HeaderCrc;
                break;
            case kMsgBadHeaderForm:
                openError = ReadError::Unsupported;
                break;
            default:
                break;
        }
    }
    return answer;
}

int32_t GcaArchive::ReportProgress(uint64_t done, uint64_t total) {
    if (progressHandler == nullptr) return 1;
    return progressHandler(done, total, this);
}

}  // namespace duv
