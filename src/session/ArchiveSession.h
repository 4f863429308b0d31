#pragma once
// One archive opened for a front end: the reader with the session's message
// and progress handlers installed. Unlike the plug-in, which answers every
// question with a refusal, the session answers them itself: it lets the
// solid-block index be built (so solid archives extract), asks the program's
// passphrase policy for a passphrase when the header is enciphered and none
// was given and then opens again, and turns the reader's reports into one
// outcome per member.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "archive/GcaArchive.h"
#include "session/PassphrasePolicy.h"
#include "stream/ReadError.h"

namespace duv {

enum class MemberOutcome {
    Ok,
    CrcMismatch,  // decoded, but the CRC-32 differs from the entry's
    Damaged,      // the data could not be decoded (short, broken blocks, wrong size)
    WriteFailed,  // the destination did not take the bytes
    NotReadable,  // the reader refused (for instance without work buffers)
};

const char* DescribeOutcome(MemberOutcome outcome);

class MemberSink;

// The outcome of one member, whichever path decoded it (the sequential
// reader or the extraction engine), from how the decoding ended and what the
// member's sink took: a destination that refused bytes it had room for is a
// write failure; damage, more or fewer bytes than the entry's size and a
// CRC-32 mismatch are the archive's fault, with a hint at the passphrase
// when the data are enciphered. *detail gets the words that go with it.
MemberOutcome ConcludeMember(const ReadResult& result, const MemberSink& taken, uint64_t size,
                             bool encrypted, std::string* detail);

// "GCA0", "GCA1" or "GCA3": the variant of the real header.
std::string VariantName(const HeaderInfo& header);

class ArchiveSession {
  public:
    using ProgressFn = std::function<void(uint64_t done, uint64_t total)>;

    ArchiveSession(std::filesystem::path path, const PassphrasePolicy& passphrases);
    // An archive read from source (a file descriptor, a program's callbacks);
    // name is what messages and prompts call it.
    ArchiveSession(std::shared_ptr<const ByteSource> source, std::filesystem::path name,
                   const PassphrasePolicy& passphrases);
    ~ArchiveSession();
    ArchiveSession(const ArchiveSession&) = delete;
    ArchiveSession& operator=(const ArchiveSession&) = delete;

    // Opens the archive; on failure *error says why in a few words. With
    // memberData the caller is going to decode members: a passphrase is then
    // also asked for when only the member data are enciphered (the header
    // opens without one, and without it every member would fail its CRC-32).
    bool Open(bool memberData, std::string* error);
    // Opens it with this passphrase (empty: the default one), never asking.
    bool OpenWith(const ByteString& passphrase, std::string* error);
    // The passphrase the archive was opened with (empty: none or the default).
    const ByteString& Passphrase() const { return passphrase; }

    GcaArchive& Reader() { return *reader; }
    int32_t Count() const { return count; }

    // Extracts member index into destination (null: decode and check only).
    MemberOutcome Extract(int32_t index, Stream* destination, std::string* detail);

    // Called by Open with the reader before a passphrase is asked for the
    // enciphered header: what the header's plain part says (variant,
    // forwarding, flags) is known by then.
    void SetBeforeAsking(std::function<void(GcaArchive& reader)> fn) {
        beforeAsking = std::move(fn);
    }

    // Progress of the member being extracted: bytes done of its total.
    void SetProgress(ProgressFn fn) { progress = std::move(fn); }
    const ProgressFn& Progress() const { return progress; }

  private:
    static int32_t OnMessage(uint32_t code, ByteString text, GcaArchive* reader);
    static int32_t OnProgress(uint64_t done, uint64_t total, GcaArchive* reader);
    bool TryOpen();
    void UsePassphrase(ByteString& given);  // wipes given
    bool AskForPassphrase(std::string* error);

    std::filesystem::path path;
    std::shared_ptr<const ByteSource> source;  // null: the archive is the file at path
    const PassphrasePolicy& passphrases;
    std::unique_ptr<GcaArchive> reader;
    int32_t count = 0;
    bool passphraseSet = false;
    ProgressFn progress;
    std::function<void(GcaArchive& reader)> beforeAsking;
    ByteString passphrase;

    // Whether the reader reported a member's CRC-32 mismatch during the
    // last extraction.
    bool memberCrcMismatch = false;
};

}  // namespace duv
