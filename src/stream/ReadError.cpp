/*
 * Maps a ReadError to fixed English text: one function names the error itself, the other explains
 * why an archive did not open. Both return string literals, so the pointers stay valid for the
 * whole run and must not be freed.
 */
#include "stream/ReadError.h"

namespace duv {

const char* ReadErrorName(ReadError error) {
    switch (error) {
        case ReadError::None:
            return "no error";
        case ReadError::Truncated:
            return "truncated";
        case ReadError::Corrupt:
            return "corrupt";
        case ReadError::LimitExceeded:
            return "limit exceeded";
        case ReadError::PassphraseNeeded:
            return "passphrase needed";
        case ReadError::WrongPassphrase:
            return "wrong passphrase";
        case ReadError::HeaderCrc:
            return "header CRC mismatch";
        case ReadError::MemberCrc:
            return "member CRC mismatch";
        case ReadError::ShortWrite:
            return "short write";
        case ReadError::Unsupported:
            return "unsupported";
        case ReadError::Io:
            return "read error";
        case ReadError::Cancelled:
            return "cancelled";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. The switch has no
    // default, so a compiler can warn when a new enumerator lacks a case.
    return "unknown error";
}

const char* OpenErrorText(ReadError error) {
    switch (error) {
        case ReadError::PassphraseNeeded:
            return "the archive's header is enciphered: a passphrase is needed";
        case ReadError::WrongPassphrase:
            return "wrong passphrase";
        case ReadError::HeaderCrc:
            return "damaged header (CRC-32 mismatch)";
        case ReadError::Unsupported:
            return "unknown archive variant";
        case ReadError::Io:
            return "cannot read the file";
        // Truncated, Corrupt and LimitExceeded share this text, and a new enumerator falls here
        // without a warning.
        default:
            return "not a GCA archive, or its header is damaged";
    }
}

}  // namespace duv
