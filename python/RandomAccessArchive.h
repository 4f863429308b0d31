#pragma once
// The random-access readers of one archive opened from Python, as the mount
// reads one: the archive's block source (block indexes, a few decoding
// workspaces), one cache of decoded blocks shared by every member opened,
// the reader that maps a byte range to its blocks and checks each member's
// CRC-32 once all its bytes were read, and readahead threads that decode a
// window of blocks ahead of a sequential read. Made when the first member is
// opened; every open member holds it, so it outlives the session that made
// it for as long as one of them is read.
#include <cstdint>
#include <memory>
#include <mutex>

#include "archive/ArchiveBlockSource.h"
#include "archive/BlockCache.h"
#include "archive/RandomAccessReader.h"
#include "archive/Readahead.h"

namespace duv::python {

class RandomAccessArchive {
  public:
    static constexpr uint64_t kCacheBytes = uint64_t(64) << 20;
    // Blocks decoded at once besides the readahead's (a workspace of up to
    // about 7.3 MiB each, made when first needed and grown to the largest
    // block it decoded).
    static constexpr unsigned kReadWorkspaces = 2;

    // readaheadThreads: at least 1.
    RandomAccessArchive(std::shared_ptr<const ByteSource> source,
                        std::shared_ptr<const ArchiveIndex> archive, unsigned readaheadThreads);
    // Joins the readahead worker without the interpreter lock, which a job
    // reading a Python file object may be waiting for.
    ~RandomAccessArchive();
    RandomAccessArchive(const RandomAccessArchive&) = delete;
    RandomAccessArchive& operator=(const RandomAccessArchive&) = delete;

    RandomAccessReader& Reader() { return reader; }

  private:
    ArchiveBlockSource blocks;
    BlockCache cache;
    RandomAccessReader reader;
    std::unique_ptr<ReadaheadWorker> readahead;
};

// Where the members of one session take their random-access readers from.
// The reader remembers the blocks that failed; a failure that was no damage
// (the archive's Python file object raised, say KeyboardInterrupt) would
// leave a sound block failing for good, so the member that saw it asks for
// fresh readers, which later opens share too.
class RandomAccessSupply {
  public:
    RandomAccessSupply(std::shared_ptr<const ByteSource> source,
                       std::shared_ptr<const ArchiveIndex> archive, unsigned readaheadThreads)
        : source(std::move(source)), archive(std::move(archive)), threads(readaheadThreads) {}

    std::shared_ptr<RandomAccessArchive> Current() {
        std::lock_guard<std::mutex> hold(lock);
        if (current == nullptr)
            current = std::make_shared<RandomAccessArchive>(source, archive, threads);
        return current;
    }

    // Readers in place of stale (unless another member renewed them already).
    std::shared_ptr<RandomAccessArchive> Renew(const std::shared_ptr<RandomAccessArchive>& stale) {
        std::lock_guard<std::mutex> hold(lock);
        if (current == stale || current == nullptr)
            current = std::make_shared<RandomAccessArchive>(source, archive, threads);
        return current;
    }

  private:
    std::mutex lock;
    std::shared_ptr<const ByteSource> source;
    std::shared_ptr<const ArchiveIndex> archive;
    unsigned threads;
    std::shared_ptr<RandomAccessArchive> current;
};

}  // namespace duv::python
