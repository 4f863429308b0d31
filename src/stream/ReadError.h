#pragma once
// What went wrong while reading an archive, as a value that can travel
// between threads. Every layer that finds damage names it with one of these;
// the reader's older result codes (5: the archive could not be read as it
// claims, 6: the destination took fewer bytes) follow from ToGflCode.
#include <cstdint>
#include <string>

namespace duv {

enum class ReadError : uint8_t {
    None,
    Truncated,         // the archive ends before the bytes its structures claim
    Corrupt,           // a header or block breaks the format
    LimitExceeded,     // a field beyond a limit the reader sets (sizes, counts)
    PassphraseNeeded,  // the header is enciphered and no passphrase was given
    WrongPassphrase,   // the header's check word does not match the key
    HeaderCrc,         // the header block fails its CRC-32
    MemberCrc,         // a member's bytes fail the CRC-32 of its entry
    ShortWrite,   // the destination took fewer bytes, or a member's blocks hold more than its size
    Unsupported,  // a variant or kind of data this reader does not read
    Io,           // the operating system refused a read
    Cancelled,    // the caller stopped the work before it was done
};

// The exception code of the reader's lower layers: 6 for a short write, 5 for
// everything else the archive does (0 for None).
constexpr uint32_t ToGflCode(ReadError error) {
    if (error == ReadError::None) return 0;
    return error == ReadError::ShortWrite ? 6u : 5u;
}

// A short English name ("truncated", "corrupt", ...), for messages.
const char* ReadErrorName(ReadError error);

// Why an archive did not open, as every front end says it: the reader's
// GcaArchive::GetOpenError after a failed OpenArchive.
const char* OpenErrorText(ReadError error);

// The outcome of one piece of work, copyable between threads.
struct ReadResult {
    ReadError error = ReadError::None;
    std::string message;

    bool Ok() const { return error == ReadError::None; }
};

}  // namespace duv
