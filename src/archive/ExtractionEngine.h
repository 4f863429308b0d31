#pragma once
// Extracts members on every core: the calling thread reads and deciphers the
// archive in file order (the key stream is sequential) and splits it into
// blocks; decoder threads, each with its own block workspace, decode blocks
// in any order (the longest of those read first, so that a long block does
// not finish alone at the end; in an ordinary archive the first blocks of the
// longest members are read before the others, archive/ExtractionPlan.h); the
// calling thread takes the decoded blocks back in order, finishes what
// depends on the LZP table the sequential reader would hold (see
// archive/BlockSlot.h), runs the CRC-32 and hands each member's bytes to the
// sink. Members of an ordinary archive are scheduled like the blocks of one
// member, so many small members keep every thread busy.
//
// The bytes, the order of the sink's calls and each member's outcome (its
// error and reason) are those of GcaArchive::ExtractMember called for the
// same members in the same order on a reader whose LZP table is the one
// given, damage included, at every thread count. Memory is bounded by
// the thread count: a workspace per thread, and for the blocks read ahead
// what two blocks of the largest size per thread, plus two, may hold (about
// 3.4 MiB each) whatever the members' sizes, besides a 256 KiB chunk of the
// archive that small blocks are read from. Small blocks take only the room
// they need, so an archive of many small members is read far ahead and no
// block waits for a long one before it to leave a slot free.
//
// The sink is only ever called on the calling thread, so it may use anything
// that thread may (a host's heap, a file being written). A member's failure is
// its End's result and the others go on; Run's own result is the first
// failure that stopped the whole run (cancel, no memory, a sink's exception).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/ArchiveIndex.h"
#include "archive/BlockIndex.h"
#include "stream/ByteSource.h"
#include "stream/ReadError.h"

namespace duv {

class ExtractionSink {
  public:
    virtual ~ExtractionSink() = default;
    virtual void Begin(uint32_t member) { (void)member; }
    // Throwing ReadFailure fails the member (ShortWrite for a destination
    // that took fewer bytes); any other exception stops the run.
    virtual void Write(uint32_t member, const uint8_t* bytes, size_t count) = 0;
    // result: None, MemberCrc (the bytes were all delivered), or the failure.
    virtual void End(uint32_t member, const ReadResult& result) = 0;
};

struct EngineOptions {
    unsigned threads = 1;                       // decoder threads
    const std::atomic<bool>* cancel = nullptr;  // polled; true stops the run
    bool (*interrupted)() = nullptr;            // polled as well, for a process's interrupt
    // The sequential table, read and updated (null: one of the engine's own,
    // empty); an ordinary member's blocks start on it emptied.
    int32_t* lzpTable = nullptr;
};

class ExtractionEngine {
  public:
    // solidIndex: a solid archive's block index (built here, as the
    // sequential reader builds it, when null).
    ExtractionEngine(std::shared_ptr<const ByteSource> source,
                     std::shared_ptr<const ArchiveIndex> archive,
                     std::shared_ptr<const BlockIndex> solidIndex = nullptr);
    ~ExtractionEngine();

    // Extracts the members listed (entry numbers, in that order).
    ReadResult Run(const std::vector<uint32_t>& members, ExtractionSink& sink,
                   const EngineOptions& options);
    // Every member in table order.
    ReadResult RunAll(ExtractionSink& sink, const EngineOptions& options);

    // The threads the engine would use by default: the cores this process
    // may run on.
    static unsigned DefaultThreads();
    // Whether extracting members (in that order) on threads decoder threads
    // gains anything over the sequential reader, the one decision every
    // front end takes from here: two threads or more, and coded data of two
    // members or more, or of more than the largest block (a single block
    // decodes no faster on threads; stored data need no decoding).
    static bool Gains(const ArchiveIndex& archive, const std::vector<uint32_t>& members,
                      unsigned threads);

  private:
    std::shared_ptr<const ByteSource> source;
    std::shared_ptr<const ArchiveIndex> archive;
    std::shared_ptr<const BlockIndex> solidIndex;
};

}  // namespace duv
