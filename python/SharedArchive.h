#pragma once
// The archive one gca.GcaFile reads, shared by the Python threads that call
// it: the front ends' archive session (session/ArchiveSession) over the
// archive's source, opened with the passphrase the caller gave and never
// asking for one (a missing or refused one is an error of its own), and the
// members' outcomes raised as ModuleError.
//
// The session's reader is one object with one file position, so every
// operation holds the lock; the bindings release the interpreter lock around
// the calls that decode, so other Python threads run meanwhile and readers of
// the same archive take turns.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveIndex.h"
#include "python/MemberStream.h"
#include "python/ModuleError.h"
#include "python/OwnedMutex.h"
#include "python/RandomAccessArchive.h"
#include "session/ArchiveRewrite.h"
#include "session/ArchiveSession.h"
#include "session/GivenPassphrase.h"
#include "stream/ByteSource.h"
#include "stream/ByteString.h"
#include "text/NameCodec.h"

namespace duv::python {

// A member's failure as the module raises it: BadArchive (code: the reader's
// CRC-32 message code, 5 for data that end early or do not decode, 0 for a
// member the reader refuses), or OsError for a destination that refused the
// bytes.
ModuleError MemberError(MemberOutcome outcome, const std::string& detail);

class SharedArchive {
  public:
    // Threads that decode ahead of a member read in order (open()): the
    // decoder threads asked for, up to this many.
    static constexpr unsigned kMostReadaheadThreads = 8;

    // Opens the archive; throws ModuleError when it does not open.
    SharedArchive(std::shared_ptr<const ByteSource> source,
                  const std::optional<ByteString>& passphrase);
    ~SharedArchive();
    SharedArchive(const SharedArchive&) = delete;
    SharedArchive& operator=(const SharedArchive&) = delete;

    // The entry table: the reader's snapshot, the one copy of it (it stays
    // readable after Close).
    size_t Count() const { return snapshot->names.size(); }
    const ByteString& Name(size_t index) const { return snapshot->names[index]; }
    const EntryInfo& Info(size_t index) const { return snapshot->entries[index]; }
    const HeaderInfo& Header() const { return header; }
    bool Solid() const { return solid; }
    bool Encrypted() const { return encrypted; }
    bool Checksummed() const { return checksummed; }

    // Decoder threads for Read and Extract (1: the sequential reader), as
    // gca's -j sets them for its member runs (session/MemberRun).
    void SetThreads(unsigned count);

    // The member's bytes; throws MemberError's error when they do not decode
    // to the entry's size with its CRC-32.
    std::string Read(int32_t index);

    // Decodes the member into out (null: only check it); throws as Read.
    void Extract(int32_t index, Stream* out);

    // Extracts the members listed, in that order, as Extract does each, in
    // one member run on the decoder threads set. open(i) gives member i's
    // destination (null: its bytes are dropped) or throws ModuleError;
    // done(i, failure) hears its outcome (null when it decoded to its size
    // and CRC-32) and returns false to stop the run there.
    void ExtractEach(const std::vector<int32_t>& members,
                     const std::function<Stream*(int32_t)>& open,
                     const std::function<bool(int32_t, std::exception_ptr)>& done);

    // Decodes every member with threads decoder threads and returns the
    // indexes of those that fail as Extract would fail them: damaged data, a
    // size or CRC-32 that does not match (so a wrong passphrase fails them
    // all).
    std::vector<int32_t> TestMembers(unsigned decoderThreads);

    // A streaming reader of the member, independent of the session's reader:
    // every member opened shares the archive's random-access readers (made
    // at the first open).
    std::unique_ptr<MemberStream> OpenMember(int32_t index);

    // Rewrites the archive, the file path, as members (session/ArchiveRewrite:
    // kept members copied packed, a solid archive coded again, the result
    // decoded before it replaces the old file). passphrase: the one the
    // archive was opened with; names: how messages show member names;
    // beforeReplace (may be null): called just before the new archive
    // replaces the old one, false with *why stops the edit (the archive's
    // edit lock hands over there). The archive is closed afterwards, whatever
    // the outcome. Throws ModuleError: BadArchive for a member that stops the
    // edit, Value for a name the archive cannot hold, Failed when the archive
    // cannot be written; the old file then stands as it was.
    void Edit(const std::string& path, const std::vector<RewriteMember>& members,
              const ByteString& passphrase, int level, unsigned threads, NameEncoding names,
              const std::function<bool(std::string* why)>& beforeReplace);

    // Closes the archive; later calls throw.
    void Close();

  private:
    void RequireOpen() const;
    void RequireMember(int32_t index) const;
    void ExtractLocked(int32_t index, Stream* out);

    OwnedMutex lock;
    GivenPassphrase passphrases;
    std::unique_ptr<ArchiveSession> session;  // null once closed
    std::shared_ptr<const ArchiveIndex> snapshot;
    std::shared_ptr<RandomAccessSupply> randomAccess;
    HeaderInfo header;
    bool solid = false;
    bool encrypted = false;
    bool checksummed = false;
    unsigned threads = 1;
};

}  // namespace duv::python
