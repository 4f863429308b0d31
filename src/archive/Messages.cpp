// Reports to the installed handlers. Without a message handler every question
// is answered -1, which the callers take as a refusal.
#include <utility>

#include "archive/GcaArchive.h"

namespace duv {

int32_t GcaArchive::ReportMessage(uint32_t code, ByteString text) {
    if (messageHandler == nullptr) return -1;
    return messageHandler(code, std::move(text), this);
}

int32_t GcaArchive::ReportProgress(uint64_t done, uint64_t total) {
    if (progressHandler == nullptr) return 1;
    return progressHandler(done, total, this);
}

}  // namespace duv
