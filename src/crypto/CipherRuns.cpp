#include "crypto/CipherRuns.h"

#include <algorithm>

namespace duv {

void CipherInRuns(GcaCipher& cipher, void* bytes, uint64_t count) {
    auto* p = static_cast<uint8_t*>(bytes);
    while (count != 0) {
        const uint32_t run = uint32_t(std::min<uint64_t>(count, kMaxCipherRun));
        cipher.Decrypt(p, int32_t(run));
        p += run;
        count -= run;
    }
}

void AdvanceKeystream(GcaCipher& cipher, uint64_t count) {
    // Decrypt advances the key stream by exactly its length whatever the
    // bytes are; the scratch is zeroed so nothing unwritten is read.
    uint8_t scratch[16384] = {};
    while (count != 0) {
        const uint32_t run = uint32_t(std::min<uint64_t>(count, sizeof scratch));
        cipher.Decrypt(scratch, int32_t(run));
        count -= run;
    }
}

}  // namespace duv
