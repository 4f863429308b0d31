/*
 * Serves one opened archive to several threads, each operation that touches the session holding
 * the same lock. The constructor hands over the passphrase, opens the session and copies out the
 * entry table and header facts, which the accessors then read without the lock. Read, Extract,
 * ExtractEach and TestMembers all become member runs: RunMembers asks a task for each destination
 * and tells it each outcome, and MemberError turns a bad outcome into a ModuleError. Close and
 * Edit drop the session, and a null session is how later calls know that the archive is closed.
 */
#include "python/SharedArchive.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "archive/ArchiveFormat.h"
#include "python/StringSink.h"
#include "session/MemberRun.h"
#include "session/PassphraseKey.h"
#include "text/TerminalText.h"

namespace duv::python {

// Ok shares the last return with Damaged, so callers must rule out success before they call this.
// A detail is added in brackets: CrcMismatch with the detail "x" reads "CRC-32 mismatch (x)".
// WriteFailed leaves the detail out and carries EIO, an errno value, where the other kinds carry a
// reader code or 0.
ModuleError MemberError(MemberOutcome outcome, const std::string& detail) {
    const std::string why = detail.empty() ? "" : " (" + detail + ")";
    switch (outcome) {
        case MemberOutcome::CrcMismatch:
            return ModuleError(ErrorKind::BadArchive, "CRC-32 mismatch" + why, kMsgMemberCrc);
        case MemberOutcome::WriteFailed:
            return ModuleError(ErrorKind::OsError, "the destination did not take the bytes", EIO);
        case MemberOutcome::NotReadable:
            return ModuleError(ErrorKind::BadArchive, "member cannot be read" + why, 0);
        case MemberOutcome::Ok:
        case MemberOutcome::Damaged:
            break;
    }
    return ModuleError(ErrorKind::BadArchive, "damaged member data" + why,
                       ToGflCode(ReadError::Corrupt));
}

namespace {

// Why the archive did not open, as the module raises it: the reader's
// message code for a refused header, else 5.
[[noreturn]] void ThrowOpenError(ReadError why, const std::string& text) {
    switch (why) {
        case ReadError::PassphraseNeeded:
            throw ModuleError(ErrorKind::PassphraseRequired, text, kMsgNeedPassphrase);
        case ReadError::WrongPassphrase:
            throw ModuleError(ErrorKind::WrongPassphrase, text, kMsgWrongPassphrase);
        case ReadError::HeaderCrc:
            throw ModuleError(ErrorKind::BadArchive, text, kMsgHeaderCrc);
        case ReadError::Unsupported:
            throw ModuleError(ErrorKind::BadArchive, text, kMsgBadHeaderForm);
        default:
            throw ModuleError(ErrorKind::BadArchive, text, ToGflCode(ReadError::Corrupt));
    }
}

// The member run of ExtractEach: each member's destination from open, its
// outcome to done. A Python-side failure other than ModuleError (out of
// memory in a callback) ends the run and is thrown after it.
class EachTask : public MemberTask {
  public:
    EachTask(const std::function<Stream*(int32_t)>& open,
             const std::function<bool(int32_t, std::exception_ptr)>& done)
        : open(open), done(done) {}

    // A ModuleError from open counts as this member's outcome and goes to done, which decides
    // whether the run goes on. Any other exception is kept by Escape and stops the run. In both
    // cases the false result comes after the failure has been recorded.
    bool Begin(int32_t index, Stream** destination) override {
        try {
            *destination = open(index);
            return true;
        } catch (const ModuleError&) {
            Report(index, std::current_exception());
        } catch (...) {
            Escape();
        }
        return false;
    }
    void End(int32_t index, MemberOutcome outcome, const std::string& detail) override {
        Report(index, outcome == MemberOutcome::Ok
                          ? nullptr
                          : std::make_exception_ptr(MemberError(outcome, detail)));
    }
    bool Stopped() const override { return stopped; }

    // To be called after the run has returned; it does nothing when no callback threw.
    void RethrowEscaped() const {
        if (escaped) std::rethrow_exception(escaped);
    }

  private:
    // An exception thrown by done is caught here rather than passed up through RunMembers, and
    // comes out later through RethrowEscaped.
    void Report(int32_t index, std::exception_ptr failure) {
        try {
            if (!done(index, failure)) stopped = true;
        } catch (...) {
            Escape();
        }
    }
    // Works only inside a catch block, as it takes the exception being handled. The first one is
    // kept and later ones are dropped, so the caller sees the original cause.
    void Escape() {
        if (!escaped) escaped = std::current_exception();
        stopped = true;
    }

    // References, not copies: both functions must outlive the task. ExtractEach meets this by
    // running the task to its end before it returns.
    const std::function<Stream*(int32_t)>& open;
    const std::function<bool(int32_t, std::exception_ptr)>& done;
    bool stopped = false;
    std::exception_ptr escaped;
};

}  // namespace

SharedArchive::SharedArchive(std::shared_ptr<const ByteSource> source,
                             const std::optional<ByteString>& passphrase) {
    // The passphrase is set before the session is built and opened, as opening may already need
    // it. Set works on a local copy, so the caller's passphrase stays as it was.
    if (passphrase) {
        ByteString key = *passphrase;
        passphrases.Set(key);
    }
    session = std::make_unique<ArchiveSession>(std::move(source), "the archive", passphrases);
    std::string error;
    if (!session->Open(false, &error)) ThrowOpenError(session->Reader().GetOpenError(), error);
    GcaArchive& reader = session->Reader();
    snapshot = reader.Snapshot();
    header = reader.GetHeaderInfo();
    solid = reader.IsSolid() != 0;
    encrypted = reader.IsEncrypted() != 0;
    checksummed = reader.IsChecksummed() != 0;
}

SharedArchive::~SharedArchive() = default;

// Call with the lock held: Close and Edit reset the session under it, so the answer holds only as
// long as the lock does.
void SharedArchive::RequireOpen() const {
    if (session == nullptr)
        throw ModuleError(ErrorKind::Value, "I/O operation on a closed archive");
}

// A closed archive is reported first, whatever the index. With 3 entries, 0 to 2 pass, while -1
// and 3 are refused.
void SharedArchive::RequireMember(int32_t index) const {
    RequireOpen();
    if (index < 0 || static_cast<size_t>(index) >= Count())
        throw ModuleError(ErrorKind::Value, "member index out of range");
}

// Waits for a running operation to end. The count is stored as given, 0 included, and does not
// change the random-access readers once OpenMember has made them.
void SharedArchive::SetThreads(unsigned count) {
    std::lock_guard<OwnedMutex> hold(lock);
    threads = count;
}

// The caller holds the lock. Extract takes it first, and Edit's decode callback comes here
// directly because Edit already holds it.
void SharedArchive::ExtractLocked(int32_t index, Stream* out) {
    RequireMember(index);
    // Stands if the run ends without reporting this member, so silence counts as a failure and not
    // as success.
    MemberOutcome outcome = MemberOutcome::NotReadable;
    std::string detail;
    FunctionTask task(
        [out](int32_t, Stream** destination) {
            *destination = out;
            return true;
        },
        [&](int32_t, MemberOutcome ended, const std::string& why) {
            outcome = ended;
            detail = why;
        });
    RunMembers(*session, {index}, threads, task);
    // The callback only notes the outcome; the error is thrown here, once the run has finished.
    if (outcome != MemberOutcome::Ok) throw MemberError(outcome, detail);
}

void SharedArchive::Extract(int32_t index, Stream* out) {
    std::lock_guard<OwnedMutex> hold(lock);
    ExtractLocked(index, out);
}

std::string SharedArchive::Read(int32_t index) {
    // Info does not check its index, so the check comes before it. No lock is needed for that, as
    // the snapshot is set only in the constructor; a closed archive is found by Extract.
    if (index < 0 || size_t(index) >= Count())
        throw ModuleError(ErrorKind::Value, "member index out of range");
    StringSink bytes(Info(size_t(index)).size);
    Extract(index, &bytes);
    return bytes.Take();
}

void SharedArchive::ExtractEach(const std::vector<int32_t>& members,
                                const std::function<Stream*(int32_t)>& open,
                                const std::function<bool(int32_t, std::exception_ptr)>& done) {
    std::lock_guard<OwnedMutex> hold(lock);
    RequireOpen();
    // Every index is checked before the run starts, so a bad one at the end of the list leaves no
    // earlier member already extracted.
    for (int32_t index : members) RequireMember(index);
    EachTask task(open, done);
    RunMembers(*session, members, threads, task);
    task.RethrowEscaped();
}

// A failing member is only noted, so the list can name several. The thread count is the argument,
// not the one SetThreads stored, and an archive without entries gives an empty list.
std::vector<int32_t> SharedArchive::TestMembers(unsigned decoderThreads) {
    std::lock_guard<OwnedMutex> hold(lock);
    RequireOpen();
    std::vector<int32_t> all(Count());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int32_t(i);
    std::vector<int32_t> failed;
    FunctionTask task(
        [](int32_t, Stream** destination) {
            *destination = nullptr;
            return true;
        },
        [&](int32_t index, MemberOutcome outcome, const std::string&) {
            if (outcome != MemberOutcome::Ok) failed.push_back(index);
        });
    RunMembers(*session, all, decoderThreads, task);
    return failed;
}

std::unique_ptr<MemberStream> SharedArchive::OpenMember(int32_t index) {
    std::lock_guard<OwnedMutex> hold(lock);
    RequireMember(index);
    // Made once and then shared, with the thread count of that moment kept within 1 to 8: a
    // setting of 0 gives 1, and 20 gives 8.
    if (randomAccess == nullptr)
        randomAccess = std::make_shared<RandomAccessSupply>(
            session->Reader().Source(), snapshot,
            std::min(std::max(threads, 1u), kMostReadaheadThreads));
    auto stream = std::make_unique<MemberStream>(randomAccess, index, Info(size_t(index)).size);
    // A member whose declared size its data cannot back is refused here,
    // before anything is decoded (finding its blocks checks it).
    stream->CheckFraming();
    return stream;
}

void SharedArchive::Edit(const std::string& path, const std::vector<RewriteMember>& members,
                         const ByteString& passphrase, int level, unsigned codingThreads,
                         NameEncoding names,
                         const std::function<bool(std::string* why)>& beforeReplace) {
    std::lock_guard<OwnedMutex> hold(lock);
    RequireOpen();
    // Checked before anything is rewritten. -1 is let through beside the real indexes: with 3
    // entries, -1 to 2 pass.
    for (const RewriteMember& member : members)
        if (member.index < -1 || member.index >= int32_t(Count()))
            throw ModuleError(ErrorKind::Value, "member index out of range");
    std::vector<std::pair<ByteString, std::string>> failures;
    RewriteSettings settings;
    settings.path = path;
    settings.passphrase = passphrase;
    settings.level = level;
    settings.threads = codingThreads;
    settings.beforeReplace = beforeReplace;
    settings.memberFailure = [&failures](const ByteString& name, const std::string& text) {
        failures.emplace_back(name, text);
    };
    // A member's ModuleError becomes false with its text in why, the form the rewrite expects.
    // Other exceptions, such as running out of memory, pass through.
    settings.decode = [this](int32_t index, Stream* out, std::string* why) {
        try {
            ExtractLocked(index, out);
            return true;
        } catch (const ModuleError& e) {
            *why = e.what();
            return false;
        }
    };
    // The archive is closed afterwards, whatever the outcome.
    struct CloseOnExit {
        SharedArchive& archive;
        ByteString& passphrase;
        // Runs on the exceptions thrown below as well. The guard is declared after the lock and
        // the settings, so it is destroyed before them: the copied passphrase still exists when it
        // is wiped, and the session goes while the lock is held.
        ~CloseOnExit() {
            Wipe(passphrase);
            archive.session.reset();
        }
    } close{*this, settings.passphrase};
    const RewriteResult result = RewriteArchive(session->Reader(), members, settings);
    // Which members stopped it, by their names as text.
    std::string text = result.error;
    const NameCodec codec(names);
    // Each failed member is appended in turn, giving text such as "error; name: why; name: why".
    // Names are decoded and escaped first, since they come from the archive and may hold control
    // characters.
    for (const auto& [name, why] : failures)
        text += "; " + EscapeForTerminal(codec.Decode(name)) + ": " + why;
    switch (result.outcome) {
        case RewriteOutcome::Written:
            return;
        case RewriteOutcome::RefusedName:
            throw ModuleError(ErrorKind::Value, text);
        case RewriteOutcome::Damaged:
        case RewriteOutcome::CheckFailed:
            throw ModuleError(ErrorKind::BadArchive, text + "; the archive is left as it was");
        case RewriteOutcome::WriteFailed:
            break;
    }
    throw ModuleError(ErrorKind::Failed,
                      "cannot write the archive: " + text + "; the archive is left as it was");
}

// Waits for a running operation to end; a second call does nothing. Only the session goes, so the
// entry table stays.
void SharedArchive::Close() {
    std::lock_guard<OwnedMutex> hold(lock);
    session.reset();
}

}  // namespace duv::python
