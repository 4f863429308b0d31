#pragma once
// One archive opened for Python: the reader with the module's message
// handler, which answers as the command-line tool does (solid archives get
// their block index, member CRC-32 mismatches are noted) but never prompts: a
// passphrase comes only from the caller, and a missing or refused one is an
// error of its own.
//
// The reader is one object with one file position, so every operation holds
// the session's lock; the bindings release the interpreter lock around the
// calls that decode, so other Python threads run meanwhile and readers of the
// same archive take turns.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveIndex.h"
#include "archive/ExtractionEngine.h"
#include "archive/GcaArchive.h"
#include "python/MemberStream.h"
#include "python/OwnedMutex.h"
#include "python/RandomAccessArchive.h"
#include "session/ArchiveRewrite.h"
#include "session/MemberSink.h"
#include "stream/ByteSource.h"
#include "stream/ByteString.h"
#include "text/NameCodec.h"

namespace duv::python {

class ReaderSession {
  public:
    // Threads that decode ahead of a member read in order (open()): the
    // decoder threads asked for, up to this many.
    static constexpr unsigned kMostReadaheadThreads = 8;

    // Opens the archive; throws ModuleError when it does not open.
    ReaderSession(std::shared_ptr<const ByteSource> source,
                  const std::optional<ByteString>& passphrase);
    ~ReaderSession();
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

    // The entry table: the reader's snapshot, the one copy of it (it stays
    // readable after Close).
    size_t Count() const { return snapshot->names.size(); }
    const ByteString& Name(size_t index) const { return snapshot->names[index]; }
    const EntryInfo& Info(size_t index) const { return snapshot->entries[index]; }
    const HeaderInfo& Header() const { return header; }
    bool Solid() const { return solid; }
    bool Encrypted() const { return encrypted; }
    bool Checksummed() const { return checksummed; }

    // Decoder threads for Read and Extract (1: the sequential reader). A
    // member of more than one coded block then has its blocks decoded by the
    // library's extraction engine, with the same bytes and the same errors.
    void SetThreads(unsigned count);

    // The member's bytes; throws ModuleError (BadArchive) when they do not
    // decode to the entry's size with its CRC-32.
    std::string Read(int32_t index);

    // Decodes the member into out (null: only check it); throws as Read. A
    // short write is the destination's failure (OsError) only where it may
    // refuse bytes (a file); otherwise the data were damaged.
    void Extract(int32_t index, Stream* out, bool outMayRefuse);

    // Extracts the members listed, in that order, as Extract does each: on
    // the library's extraction engine with the decoder threads set (members
    // spread over the threads as gca extract spreads them), or with 1 on
    // the sequential reader. open(i) gives member i's destination (null:
    // its bytes are dropped) or throws ModuleError; done(i, failure) hears
    // its outcome (null when it decoded to its size and CRC-32) and returns
    // false to stop the run there.
    void ExtractEach(const std::vector<int32_t>& members,
                     const std::function<Stream*(int32_t)>& open,
                     const std::function<bool(int32_t, std::exception_ptr)>& done);

    // Decodes every member on the library's extraction engine with threads
    // decoder threads (1: the sequential reader) and returns the indexes of
    // those that fail as Extract would fail them: damaged data, a size or
    // CRC-32 that does not match (so a wrong passphrase fails them all).
    std::vector<int32_t> TestMembers(unsigned decoderThreads);

    // A streaming reader of the member, independent of this session's
    // reader: every member opened shares the archive's random-access
    // readers (made at the first open).
    std::unique_ptr<MemberStream> OpenMember(int32_t index);

    // Rewrites the archive this session reads, the file path, as members
    // (tool/ArchiveRewrite: kept members copied packed, a solid archive
    // coded again, the result decoded before it replaces the old file).
    // passphrase: the one the session was opened with; names: how messages
    // show member names; beforeReplace (may be null): called just before
    // the new archive replaces the old one, false with *why stops the edit
    // (the archive's edit lock hands over there). The session is closed
    // afterwards, whatever the outcome. Throws ModuleError: BadArchive for a
    // member that stops the edit, Value for a name the archive cannot hold,
    // OsError when the archive cannot be written; the old file then stands
    // as it was.
    void Edit(const std::string& path, const std::vector<RewriteMember>& members,
              const ByteString& passphrase, int level, unsigned threads, NameEncoding names,
              const std::function<bool(std::string* why)>& beforeReplace);

    // Closes the archive; later calls throw.
    void Close();

  private:
    static int32_t OnMessage(uint32_t code, ByteString text, GcaArchive* reader);
    void RequireOpen(int32_t index) const;
    void ExtractLocked(int32_t index, Stream* out, bool outMayRefuse, bool mayUseEngine = true);
    bool GainsFromEngine(int32_t index) const;
    void ExtractOnEngine(int32_t index, Stream* out, bool outMayRefuse);
    ExtractionEngine Engine();
    EngineOptions EngineSettings(unsigned decoderThreads) const;
    void Conclude(ReadError error, uint32_t code, const MemberSink& taken, uint64_t size,
                  bool outMayRefuse) const;
    [[noreturn]] void Fail(const std::string& text, uint32_t code) const;

    OwnedMutex lock;
    std::shared_ptr<const ByteSource> source;
    std::shared_ptr<const ArchiveIndex> snapshot;
    std::shared_ptr<RandomAccessSupply> randomAccess;
    std::unique_ptr<GcaArchive> reader;
    HeaderInfo header;
    bool solid = false;
    bool encrypted = false;
    bool checksummed = false;
    bool closed = false;
    unsigned threads = 1;

    // Whether the reader reported a member's CRC-32 mismatch during the
    // current extraction.
    bool memberCrcMismatch = false;
};

}  // namespace duv::python
