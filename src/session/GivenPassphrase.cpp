/*
 * Keeps one key in memory and answers passphrase requests from it, failing when none was handed
 * over.
 */
#include "session/GivenPassphrase.h"

#include "session/PassphraseKey.h"

namespace duv {

GivenPassphrase::~GivenPassphrase() {
    Wipe(key);
}

void GivenPassphrase::Set(ByteString& bytes) {
    // Overwritten before the assignment, which may free the old buffer with its bytes intact.
    Wipe(key);
    key = bytes;
    given = true;
    Wipe(bytes);
}

bool GivenPassphrase::Given(ByteString* passphrase, std::string*) const {
    if (!given) return false;
    *passphrase = key;
    return true;
}

bool GivenPassphrase::Ask(const std::string&, bool, ByteString*, std::string* error) const {
    *error = "a passphrase is needed";
    return false;
}

}  // namespace duv
