/*
 * Opens an archive through a GcaArchive reader and decodes its members one at a time, turning the
 * reader's callbacks, return values and exceptions into short error texts and one outcome per
 * member. The reader calls back through static handlers, which find the session again by the
 * context pointer set at construction. Opening fixes the passphrase and the member count, so it
 * has to succeed before members are extracted. Extraction passes the bytes through a MemberSink,
 * whose tally is then weighed with the read error to tell damage from a destination that failed.
 */
#include "session/ArchiveSession.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "archive/ArchiveFormat.h"
#include "session/MemberSink.h"
#include "session/PassphraseKey.h"
#include "stream/GflException.h"
#include "text/NativePath.h"

namespace duv {
namespace fs = std::filesystem;

const char* DescribeOutcome(MemberOutcome outcome) {
    switch (outcome) {
        case MemberOutcome::Ok:
            return "ok";
        case MemberOutcome::CrcMismatch:
            return "CRC-32 mismatch";
        case MemberOutcome::Damaged:
            return "damaged data";
        case MemberOutcome::WriteFailed:
            return "cannot write";
        case MemberOutcome::NotReadable:
            return "cannot be read";
    }
    return "?";
}

std::string VariantName(const HeaderInfo& header) {
    // A byte outside printable ASCII becomes '?', so a damaged header cannot put control
    // characters into messages: 0x33 gives "GCA3", 0x07 gives "GCA?".
    char letter = header.variant >= 0x20 && header.variant < 0x7F ? header.variant : '?';
    return std::string("GCA") + letter;
}

ArchiveSession::ArchiveSession(fs::path archivePath, const PassphrasePolicy& passphrases)
    : path(std::move(archivePath)), passphrases(passphrases), reader(new GcaArchive) {
    // The reader keeps this raw pointer for its callbacks, so the session must stay at one
    // address; that is why copying is deleted.
    reader->SetHandlerContext(this);
    reader->SetMessageHandler(&ArchiveSession::OnMessage);
    reader->SetProgressHandler(&ArchiveSession::OnProgress);
}

ArchiveSession::ArchiveSession(std::shared_ptr<const ByteSource> given, fs::path name,
                               const PassphrasePolicy& passphrases)
    : ArchiveSession(std::move(name), passphrases) {
    source = std::move(given);
}

ArchiveSession::~ArchiveSession() {
    reader->ReleaseBuffers();
    Wipe(passphrase);
}

// Hands the passphrase to the reader and keeps a copy for Passphrase(). The argument must not be
// the session's own passphrase field, which is wiped before the argument is copied into it.
void ArchiveSession::UsePassphrase(ByteString& given) {
    reader->SetUsePassphrase(1);
    reader->SetPassphrase(given);
    passphraseSet = true;
    Wipe(passphrase);
    passphrase = given;
    Wipe(given);
}

bool ArchiveSession::OpenWith(const ByteString& given, std::string* error) {
    reader->AllocateBuffers();
    // UsePassphrase wipes its argument, and the caller's string is const; the copy also lets a
    // caller pass this session's own Passphrase().
    ByteString copy = given;
    UsePassphrase(copy);
    if (!TryOpen()) {
        *error = OpenErrorText(reader->GetOpenError());
        return false;
    }
    // A negative declared count is taken as an empty archive here, whereas Open reports it as
    // damage.
    count = std::max(reader->GetEntryCount(), 0);
    return true;
}

int32_t ArchiveSession::OnMessage(uint32_t code, ByteString, GcaArchive* reader) {
    auto* self = static_cast<ArchiveSession*>(reader->GetHandlerContext());
    switch (code) {
        case kMsgNeedPassphrase:  // refused: the session asks, then reopens
        case kMsgWrongPassphrase:
        case kMsgHeaderCrc:
        case kMsgBadHeaderForm:
            return 1;  // the reader records which (GetOpenError)
        case kMsgBuildSolidIndex:
            return 0;  // the front ends extract solid archives
        case kMsgMemberCrc:
            // Only noted here, since a callback cannot return an outcome; Extract reads the flag
            // once the reader returns.
            self->memberCrcMismatch = true;
            return 0;
        default:
            return 0;
    }
}

int32_t ArchiveSession::OnProgress(uint64_t done, uint64_t total, GcaArchive* reader) {
    auto* self = static_cast<ArchiveSession*>(reader->GetHandlerContext());
    if (self->progress) self->progress(done, total);
    return 1;
}

bool ArchiveSession::TryOpen() {
    // A given source takes precedence, and path then serves only as the name shown in prompts.
    if (source)
        reader->SetSource(source);
    else
        reader->SetPath(LibraryPath(path));
    try {
        return reader->OpenArchive() == 1;
    } catch (const GflException&) {
        return false;  // a compressed entry table that does not decode
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ArchiveSession::AskForPassphrase(std::string* error) {
    ByteString given;
    if (!passphrases.Ask(ShowPath(path), false, &given, error)) return false;
    UsePassphrase(given);
    return true;
}

bool ArchiveSession::Open(bool memberData, std::string* error) {
    std::error_code ec;
    // A source has no file to look up, so it is given a regular file's status and passes the
    // checks below. The error_code overload keeps a failed lookup from throwing.
    fs::file_status status =
        source ? fs::file_status(fs::file_type::regular) : fs::status(path, ec);
    if (!fs::exists(status)) {
        *error = "no such file";
        return false;
    }
    if (fs::is_directory(status)) {
        *error = "is a folder";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        // A FIFO or a device: opening one may block, and no archive is read
        // from a stream (the reader seeks).
        *error = "not a regular file";
        return false;
    }
    reader->AllocateBuffers();

    ByteString given;
    std::string problem;
    // False with an empty problem means that no passphrase was supplied, which is no error: the
    // archive is first tried without one.
    if (passphrases.Given(&given, &problem)) {
        UsePassphrase(given);
    } else if (!problem.empty()) {
        *error = problem;
        return false;
    }

    bool opened = TryOpen();
    // Only a missing passphrase leads to a question, and it is asked once: if the second attempt
    // fails too, its error is reported.
    if (!opened && reader->GetOpenError() == ReadError::PassphraseNeeded) {
        if (beforeAsking) beforeAsking(*reader);
        if (!AskForPassphrase(error)) return false;
        opened = TryOpen();
    }
    if (!opened) {
        *error = OpenErrorText(reader->GetOpenError());
        return false;
    }
    count = reader->GetEntryCount();
    if (count < 0) {
        // The reader lists such a header as empty (as the host expects); to
        // a front end it is a damaged archive, not one without members.
        *error = "damaged header: it declares " + std::to_string(count) + " members";
        // Count() therefore never hands a negative number to a caller after a failed open.
        count = 0;
        return false;
    }
    // The header has already opened, so no second TryOpen is needed; the reader just receives the
    // passphrase for later decoding. A wrong one goes unnoticed here and shows up when a member is
    // extracted.
    if (memberData && reader->IsEncrypted() && !passphraseSet) {
        std::string why;
        if (!AskForPassphrase(&why)) {
            *error = "the member data are enciphered: " + why;
            return false;
        }
    }
    return true;
}

MemberOutcome ArchiveSession::Extract(int32_t index, Stream* destination, std::string* detail) {
    const EntryInfo info = reader->GetEntryInfo(index);
    const ByteString name = reader->GetEntryName(index);
    MemberSink sink(destination, info.size);
    // Cleared for each member, or one mismatch would mark every later member as bad.
    memberCrcMismatch = false;
    ReadResult result;
    try {
        if (reader->ExtractMember(sink, index, name) != 1) {
            detail->clear();
            return MemberOutcome::NotReadable;
        }
        // The mismatch arrives by callback while ExtractMember still returns 1, so it has to be
        // merged into the result here.
        if (memberCrcMismatch) result.error = ReadError::MemberCrc;
    } catch (const GflException& e) {
        // A short write may come from a full destination or from a member that outgrew its size;
        // ConcludeMember separates the two by asking the sink.
        result.error =
            e.code == GflException::kShortWrite ? ReadError::ShortWrite : ReadError::Corrupt;
    } catch (const std::bad_alloc&) {
        result = {ReadError::LimitExceeded, "out of memory"};
    }
    return ConcludeMember(result, sink, info.size, reader->IsEncrypted() != 0, detail);
}

MemberOutcome ConcludeMember(const ReadResult& result, const MemberSink& taken, uint64_t size,
                             bool encrypted, std::string* detail) {
    const std::string hint = encrypted ? "wrong passphrase?" : "";
    detail->clear();
    switch (result.error) {
        case ReadError::None:
            // A clean end of decoding is not enough: with a size of 100 and only 80 bytes taken,
            // the member is damaged.
            if (taken.Taken() == size) return MemberOutcome::Ok;
            *detail = "decodes to fewer bytes than its size";
            return MemberOutcome::Damaged;
        case ReadError::MemberCrc:
            *detail = hint;
            return MemberOutcome::CrcMismatch;
        case ReadError::ShortWrite:
            // Only a real destination can refuse bytes; testing writes nowhere.
            if (!taken.Overflowed()) return MemberOutcome::WriteFailed;
            // The sink overflowed, so the archive is at fault and not the destination; this goes
            // on to the damage result below.
            break;
        case ReadError::LimitExceeded:
            // Lack of memory says nothing about the passphrase, so this returns without the hint.
            if (result.message == "out of memory") {
                *detail = result.message;
                return MemberOutcome::Damaged;
            }
            break;
        default:
            break;
    }
    *detail = taken.Overflowed() ? "decodes to more bytes than its size" : "";
    // Joins the two parts only when both exist: an enciphered member that overflows gives "decodes
    // to more bytes than its size; wrong passphrase?", other damage to it just the question.
    if (!hint.empty()) *detail += (detail->empty() ? "" : "; ") + hint;
    return MemberOutcome::Damaged;
}

}  // namespace duv
