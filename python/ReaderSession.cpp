/*
 * Opens one archive and serves extraction, testing, streaming and rewriting of its members under
 * one lock. Members are decoded by the sequential reader, or by an ExtractionEngine on several
 * threads where that gains; extraction on either path is judged by Conclude, so both fail alike.
 * Streamed members go through a RandomAccessSupply made at the first OpenMember and shared by
 * later ones. Edit and Close mark the session closed, after which extracting, testing, opening and
 * editing are refused.
 */
#include "python/ReaderSession.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <optional>

#include "archive/ArchiveFormat.h"
#include "archive/ExtractionEngine.h"
#include "codec/BlockFormat.h"
#include "python/ModuleError.h"
#include "python/StringSink.h"
#include "session/MemberSink.h"
#include "session/PassphraseKey.h"
#include "stream/GflException.h"
#include "stream/ReadFailure.h"
#include "text/NameCodec.h"
#include "text/TerminalText.h"

namespace duv::python {

// The message handler, the passphrase and the source are set before OpenArchive, which needs them
// while it reads the header. Anything but a result of 1 ends in a ModuleError, so a constructed
// session has an open archive.
ReaderSession::ReaderSession(std::shared_ptr<const ByteSource> archiveSource,
                             const std::optional<ByteString>& passphrase)
    : source(std::move(archiveSource)), reader(new GcaArchive) {
    reader->SetHandlerContext(this);
    reader->SetMessageHandler(&ReaderSession::OnMessage);
    if (reader->AllocateBuffers() != 1) throw std::bad_alloc();
    if (passphrase) {
        reader->SetUsePassphrase(1);
        reader->SetPassphrase(*passphrase);
    }
    reader->SetSource(source);
    int32_t opened = 0;
    uint32_t thrown = 0;
    try {
        opened = reader->OpenArchive();
    } catch (const GflException& e) {
        thrown = e.code;  // a compressed entry table that does not decode
    }
    if (opened != 1) {
        const ReadError why = reader->GetOpenError();
        const char* text = OpenErrorText(why);
        // Each case leaves by an exception, as Fail always throws, so none runs into the next. In
        // the default case the code is that of the GflException caught above, or 0 when opening
        // failed without one.
        switch (why) {
            case ReadError::PassphraseNeeded:
                throw ModuleError(ErrorKind::PassphraseRequired, text, kMsgNeedPassphrase);
            case ReadError::WrongPassphrase:
                throw ModuleError(ErrorKind::WrongPassphrase, text, kMsgWrongPassphrase);
            case ReadError::HeaderCrc:
                Fail(text, kMsgHeaderCrc);
            case ReadError::Unsupported:
                Fail(text, kMsgBadHeaderForm);
            default:
                Fail(text, thrown);
        }
    }
    // The entries are shared from here on: the engine and the random-access readers work from this
    // snapshot, and streams keep it alive after the session is gone.
    snapshot = reader->Snapshot();
    header = reader->GetHeaderInfo();
    solid = reader->IsSolid() != 0;
    encrypted = reader->IsEncrypted() != 0;
    checksummed = reader->IsChecksummed() != 0;
}

ReaderSession::~ReaderSession() {
    reader->ReleaseBuffers();
}

// A static function, so it finds its session through the handler context set in the constructor.
// For the codes seen while opening, 1 stops the reader.
int32_t ReaderSession::OnMessage(uint32_t code, ByteString, GcaArchive* reader) {
    auto* self = static_cast<ReaderSession*>(reader->GetHandlerContext());
    switch (code) {
        case kMsgNeedPassphrase:  // no prompt: the caller gives the passphrase up front
        case kMsgWrongPassphrase:
        case kMsgHeaderCrc:
        case kMsgBadHeaderForm:
            return 1;  // refused; the reader records which (GetOpenError)
        case kMsgMemberCrc:
            // Only noted here, and the reader goes on; ExtractLocked turns the flag into an error
            // once the member has been decoded.
            self->memberCrcMismatch = true;
            return 0;
        case kMsgBuildSolidIndex:
        default:
            return 0;
    }
}

void ReaderSession::Fail(const std::string& text, uint32_t code) const {
    throw ModuleError(ErrorKind::BadArchive, text, code);
}

// Callers hold the lock, as closed may change under another thread's Close or Edit. The closed
// check comes first, so a closed archive is reported as such even when the index is wrong too.
void ReaderSession::RequireOpen(int32_t index) const {
    if (closed) throw ModuleError(ErrorKind::Value, "I/O operation on a closed archive");
    if (index < 0 || static_cast<size_t>(index) >= Count())
        throw ModuleError(ErrorKind::Value, "member index out of range");
}

void ReaderSession::Extract(int32_t index, Stream* out, bool outMayRefuse) {
    std::lock_guard<OwnedMutex> hold(lock);
    ExtractLocked(index, out, outMayRefuse);
}

// The body of Extract for callers that already hold the lock: taking it a second time on the same
// thread would throw Reentrant. The sequential path runs when mayUseEngine is false or the engine
// would gain nothing.
void ReaderSession::ExtractLocked(int32_t index, Stream* out, bool outMayRefuse,
                                  bool mayUseEngine) {
    RequireOpen(index);
    const EntryInfo& entry = Info(size_t(index));
    if (mayUseEngine && GainsFromEngine(index)) return ExtractOnEngine(index, out, outMayRefuse);
    MemberSink sink(out, entry.size);
    // Cleared before each member, or the mismatch of an earlier one would condemn this one.
    memberCrcMismatch = false;
    int32_t result = 0;
    try {
        result = reader->ExtractMember(sink, index, Name(size_t(index)));
    } catch (const GflException& e) {
        const ReadError error =
            e.code == GflException::kShortWrite ? ReadError::ShortWrite : ReadError::Corrupt;
        // The error is never None here, so Conclude throws and the check of result below is not
        // reached after an exception.
        Conclude(error, e.code, sink, entry.size, outMayRefuse);
    }
    if (result != 1) Fail("member cannot be read", 0);
    Conclude(memberCrcMismatch ? ReadError::MemberCrc : ReadError::None, 0, sink, entry.size,
             outMayRefuse);
}

// One verdict for a member, whichever path decoded it: a destination that
// refuses bytes it had room for is the caller's I/O error; damage, a member
// that decodes to more or fewer bytes than its size and a CRC-32 mismatch
// are a damaged archive, hinting at the passphrase when the data are keyed.
void ReaderSession::Conclude(ReadError error, uint32_t code, const MemberSink& taken, uint64_t size,
                             bool outMayRefuse) const {
    // Take a member of size 100. If it decodes to 120 bytes the sink overflows, and it is damage
    // even though the error is ShortWrite. If the destination stops at byte 50, the sink has not
    // overflowed and the caller gets EIO, provided outMayRefuse is set; otherwise that counts as
    // damage too. If decoding ends cleanly after 80 bytes, the last check reports too few.
    const std::string hint = encrypted ? " (wrong passphrase?)" : "";
    if (error == ReadError::ShortWrite && outMayRefuse && !taken.Overflowed())
        throw ModuleError(ErrorKind::OsError, "the destination did not take the bytes", EIO);
    if (error == ReadError::MemberCrc) Fail("CRC-32 mismatch" + hint, kMsgMemberCrc);
    if (error != ReadError::None)
        Fail(std::string(taken.Overflowed() ? "member decodes to more bytes than its size"
                                            : "damaged member data") +
                 hint,
             code);
    if (taken.Taken() != size) Fail("member decodes to fewer bytes than its size" + hint, 0);
}

std::string ReaderSession::Read(int32_t index) {
    // Checked before Extract does it again, because the entry's size is needed first to make the
    // sink. A closed archive is refused by Extract. The sink is this function's own, hence
    // outMayRefuse false: bytes it does not take mean a damaged member, not an I/O error.
    if (index < 0 || size_t(index) >= Count())
        throw ModuleError(ErrorKind::Value, "member index out of range");
    StringSink bytes(Info(size_t(index)).size);
    Extract(index, &bytes, false);
    return bytes.Take();
}

namespace {

// Passes the engine's bytes to one destination (null: drops them) through a
// MemberSink per member, and notes which members fail: an outcome other than
// success, or fewer or more bytes than the entry's size.
class EngineSink : public ExtractionSink {
  public:
    // Keeps a reference to the entries, so the snapshot must outlive the sink.
    EngineSink(const std::vector<EntryInfo>& entries, Stream* destination)
        : entries(entries), destination(destination) {}

    // A new MemberSink for every member, so the byte count and the overflow mark start afresh.
    void Begin(uint32_t member) override { sink.emplace(destination, entries[member].size); }
    void Write(uint32_t, const uint8_t* bytes, size_t count) override {
        // Taking fewer bytes than offered is turned into an exception, so the member's decoding
        // does not go on as if they had been delivered.
        if (sink->Write(bytes, uint32_t(count)) < count)
            throw ReadFailure(ReadError::ShortWrite, "member decodes to more bytes than its size");
    }
    void End(uint32_t member, const ReadResult& result) override {
        last = result;
        // A clean result is not enough: a member of size 100 that yields 80 bytes without an error
        // is listed as failed as well.
        if (!result.Ok() || sink->Taken() != entries[member].size)
            failed.push_back(int32_t(member));
        ++ended;
    }

    // Valid once a member has begun; ExtractOnEngine makes sure of a verdict before it asks.
    const MemberSink& Current() const { return *sink; }

    size_t ended = 0;  // members with a verdict, in table order
    std::vector<int32_t> failed;
    ReadResult last;  // the last member's outcome

  private:
    const std::vector<EntryInfo>& entries;
    Stream* destination;
    std::optional<MemberSink> sink;
};

}  // namespace

namespace {

// The engine's side of ExtractEach: each member's destination from open,
// its verdict to done, the run stopped when done says so.
class EachSink : public ExtractionSink {
  public:
    using Verdict =
        std::function<std::exception_ptr(const ReadResult&, const MemberSink&, uint64_t size)>;

    // The entries and both callbacks are held by reference and must last until the run ends;
    // verdict is owned.
    EachSink(const std::vector<EntryInfo>& entries, const std::function<Stream*(int32_t)>& open,
             const std::function<bool(int32_t, std::exception_ptr)>& done, Verdict verdict)
        : entries(entries), open(open), done(done), verdict(std::move(verdict)) {}

    void Begin(uint32_t member) override {
        refused = nullptr;
        Stream* destination = nullptr;
        // After a cancel no further destination is opened; a member that still begins gets a null
        // one, which drops its bytes.
        if (!cancel.load()) {
            try {
                destination = open(int32_t(member));
            } catch (const ModuleError&) {
                // Kept for End rather than thrown into the engine, so one destination that cannot
                // be opened fails its own member and the run goes on.
                refused = std::current_exception();
            }
        }
        sink.emplace(destination, entries[member].size);
    }
    void Write(uint32_t, const uint8_t* bytes, size_t count) override {
        if (sink->Write(bytes, uint32_t(count)) < count)
            throw ReadFailure(ReadError::ShortWrite, "member decodes to more bytes than its size");
    }
    void End(uint32_t member, const ReadResult& result) override {
        // Counted before the cancel check, so ended stays the number of members the engine
        // finished even when done is no longer told of them.
        ++ended;
        if (cancel.load()) return;
        // A refused destination goes before the decoder's verdict, as the bytes had nowhere to go
        // and the caller needs the reason it was refused.
        const std::exception_ptr failure =
            refused ? refused : verdict(result, *sink, entries[member].size);
        if (!done(int32_t(member), failure)) cancel.store(true);
    }

    // Set in End and given to the engine through its options, which is how done stops the run.
    std::atomic<bool> cancel{false};
    size_t ended = 0;

  private:
    const std::vector<EntryInfo>& entries;
    const std::function<Stream*(int32_t)>& open;
    const std::function<bool(int32_t, std::exception_ptr)>& done;
    Verdict verdict;
    std::exception_ptr refused;
    std::optional<MemberSink> sink;
};

}  // namespace

// Calls open and then done for one member after another, with the failure as an exception pointer
// (null for success). A member that fails does not stop the others; done returning false does.
void ReaderSession::ExtractEach(const std::vector<int32_t>& members,
                                const std::function<Stream*(int32_t)>& open,
                                const std::function<bool(int32_t, std::exception_ptr)>& done) {
    std::lock_guard<OwnedMutex> hold(lock);
    if (closed) throw ModuleError(ErrorKind::Value, "I/O operation on a closed archive");
    // The whole list is checked before the first open, so a bad index throws while no destination
    // has been touched.
    for (int32_t index : members) RequireOpen(index);
    auto sequentially = [&](size_t from) {
        for (size_t k = from; k < members.size(); ++k) {
            std::exception_ptr failure;
            try {
                // open runs inside the try, so a ModuleError from it reaches done like a failure
                // to decode, as it does on the engine's path.
                ExtractLocked(members[k], open(members[k]), true);
            } catch (const ModuleError&) {
                failure = std::current_exception();
            }
            if (!done(members[k], failure)) return;
        }
    };
    // The cast to unsigned is sound because RequireOpen has refused negative indexes.
    const std::vector<uint32_t> list(members.begin(), members.end());
    if (!ExtractionEngine::Gains(*snapshot, list, threads)) return sequentially(0);
    EachSink sink(snapshot->entries, open, done,
                  [this](const ReadResult& result, const MemberSink& taken,
                         uint64_t size) -> std::exception_ptr {
                      try {
                          // Conclude reports by throwing; the exception is caught and handed on as
                          // a value, since it belongs to one member and must not end the engine's
                          // run. The true lets a full destination show up as an OsError.
                          Conclude(result.error, ToGflCode(result.error), taken, size, true);
                          return nullptr;
                      } catch (const ModuleError&) {
                          return std::current_exception();
                      }
                  });
    EngineOptions options = EngineSettings(threads);
    options.cancel = &sink.cancel;
    ExtractionEngine engine = Engine();
    const ReadResult run = engine.Run(list, sink, options);
    // A run that could not go on (no memory for its threads) leaves the
    // members it gave no verdict to the sequential reader.
    if (!run.Ok() && !sink.cancel.load() && sink.ended < members.size()) sequentially(sink.ended);
}

bool ReaderSession::GainsFromEngine(int32_t index) const {
    return ExtractionEngine::Gains(*snapshot, {uint32_t(index)}, threads);
}

// Callers hold the lock, since building the index changes the reader. The index is built at most
// once when it succeeds; the engine made here is used for one run.
ExtractionEngine ReaderSession::Engine() {
    // The solid index as the sequential reader builds it (a damaged one
    // fails every member with bytes, in the engine as in the reader).
    if (solid && reader->IsIndexBuilt() == 0) {
        try {
            reader->BuildSolidIndex();
        } catch (const ReadFailure&) {
        } catch (const GflException&) {
        }
    }
    return ExtractionEngine(source, snapshot, reader->SolidIndex());
}

// The thread count is a parameter so that TestMembers can use its own without changing the
// session's.
EngineOptions ReaderSession::EngineSettings(unsigned decoderThreads) const {
    EngineOptions options;
    options.threads = decoderThreads;
    options.lzpTable = reader->LzpTable();  // later sequential reads go on from its state
    return options;
}

// The member's blocks on the decoder threads, failing as the sequential
// reader's path fails.
void ReaderSession::ExtractOnEngine(int32_t index, Stream* out, bool outMayRefuse) {
    EngineSink sink(snapshot->entries, out);
    ExtractionEngine engine = Engine();
    const ReadResult run = engine.Run({uint32_t(index)}, sink, EngineSettings(threads));
    // Without a verdict the sink may hold no member to ask about, so the run's own message is
    // reported instead. There is no second try on the sequential reader here, unlike in
    // ExtractEach and TestMembers.
    if (sink.ended == 0) Fail("member cannot be read (" + run.message + ")", ToGflCode(run.error));
    const ReadResult& outcome = sink.last;
    Conclude(outcome.error, ToGflCode(outcome.error), sink.Current(), Info(size_t(index)).size,
             outMayRefuse);
}

// Later extractions use the new count; the readers for streamed members keep the one they were
// made with.
void ReaderSession::SetThreads(unsigned count) {
    std::lock_guard<OwnedMutex> hold(lock);
    threads = count;
}

// Decodes every member, drops the bytes and returns the indexes of the damaged ones in ascending
// order. An empty result means that no member failed.
std::vector<int32_t> ReaderSession::TestMembers(unsigned decoderThreads) {
    std::lock_guard<OwnedMutex> hold(lock);
    if (closed) throw ModuleError(ErrorKind::Value, "I/O operation on a closed archive");
    std::vector<int32_t> failed;
    auto sequentially = [&](int32_t from) {
        for (int32_t i = from; i < int32_t(Count()); ++i) {
            try {
                // The engine is ruled out explicitly: it was found to gain nothing for this thread
                // count or has just given up, and ExtractLocked would otherwise decide again by
                // the session's own count.
                ExtractLocked(i, nullptr, false, false);
            } catch (const ModuleError& e) {
                // Only damage makes a member a failed one; any other error, such as a reentrant
                // call, says nothing about its data and ends the test.
                if (e.kind != ErrorKind::BadArchive) throw;
                failed.push_back(i);
            }
        }
    };
    std::vector<uint32_t> all(Count());
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    if (!ExtractionEngine::Gains(*snapshot, all, decoderThreads)) {
        sequentially(0);
        return failed;
    }
    ExtractionEngine engine = Engine();
    EngineSink sink(snapshot->entries, nullptr);
    const EngineOptions options = EngineSettings(decoderThreads);
    const ReadResult run = engine.RunAll(sink, options);
    // Taken over before the sequential pass, which appends to it. With four entries, member 1
    // damaged and a run that stops after three verdicts, this holds 1, ended is 3, and the reader
    // tests member 3 alone.
    failed = std::move(sink.failed);
    // A run that could not go on (no memory for its threads) leaves the
    // members it gave no verdict to the sequential reader.
    if (!run.Ok() && sink.ended < Count()) sequentially(int32_t(sink.ended));
    return failed;
}

std::unique_ptr<MemberStream> ReaderSession::OpenMember(int32_t index) {
    std::lock_guard<OwnedMutex> hold(lock);
    RequireOpen(index);
    // Made once, at the first open, so that all streams share one cache. A thread count of 0 is
    // raised to 1, which the readahead needs, and a large one is cut to kMostReadaheadThreads.
    if (randomAccess == nullptr)
        randomAccess = std::make_shared<RandomAccessSupply>(
            source, snapshot, std::min(std::max(threads, 1u), kMostReadaheadThreads));
    auto stream = std::make_unique<MemberStream>(randomAccess, index, Info(size_t(index)).size);
    // A member whose declared size its data cannot back is refused here,
    // before anything is decoded (finding its blocks checks it).
    stream->CheckFraming();
    return stream;
}

// Rewrites the archive at path from members and closes the session whether or not that works, so a
// caller that wants to go on reading must open a new one. Arguments refused by the checks at the
// top leave the session open.
void ReaderSession::Edit(const std::string& path, const std::vector<RewriteMember>& members,
                         const ByteString& passphrase, int level, unsigned threads,
                         NameEncoding names,
                         const std::function<bool(std::string* why)>& beforeReplace) {
    std::lock_guard<OwnedMutex> hold(lock);
    if (closed) throw ModuleError(ErrorKind::Value, "I/O operation on a closed archive");
    // With three entries, -1 to 2 pass; -1 stands for no entry of this archive.
    for (const RewriteMember& member : members)
        if (member.index < -1 || member.index >= int32_t(Count()))
            throw ModuleError(ErrorKind::Value, "member index out of range");
    std::vector<std::pair<ByteString, std::string>> failures;
    RewriteSettings settings;
    settings.path = path;
    settings.passphrase = passphrase;
    settings.level = level;
    settings.threads = threads;
    settings.beforeReplace = beforeReplace;
    settings.memberFailure = [&failures](const ByteString& name, const std::string& text) {
        failures.emplace_back(name, text);
    };
    // RewriteArchive calls this back while the lock is held, hence ExtractLocked and not Extract.
    // A ModuleError becomes false and a text; other exceptions pass through to the catch below.
    settings.decode = [this](int32_t index, Stream* out, std::string* why) {
        try {
            ExtractLocked(index, out, true);
            return true;
        } catch (const ModuleError& e) {
            *why = e.what();
            return false;
        }
    };
    RewriteResult result;
    try {
        result = RewriteArchive(*reader, members, settings);
    } catch (...) {
        // The copy of the passphrase is wiped on this path and on the normal one, before anything
        // else can throw.
        Wipe(settings.passphrase);
        closed = true;
        reader->ReleaseBuffers();
        throw;
    }
    Wipe(settings.passphrase);
    closed = true;
    reader->ReleaseBuffers();
    // Which members stopped it, by their names as text.
    std::string text = result.error;
    // An error "E" with member "a" failing as "CRC-32 mismatch" gives "E; a: CRC-32 mismatch".
    // Names go through EscapeForTerminal because they come from the archive and may hold control
    // characters.
    const NameCodec codec(names);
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
            // Leaves the switch for the throw after it, which also catches an outcome that has no
            // case here.
            break;
    }
    throw ModuleError(ErrorKind::Failed,
                      "cannot write the archive: " + text + "; the archive is left as it was");
}

// A second call does nothing. Streams from OpenMember hold their own references to the readers and
// do not look at closed, so they are not ended by this.
void ReaderSession::Close() {
    std::lock_guard<OwnedMutex> hold(lock);
    if (closed) return;
    closed = true;
    reader->ReleaseBuffers();
}

}  // namespace duv::python
