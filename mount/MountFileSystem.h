#pragma once
// The FUSE operations of a mounted archive: a read-only tree whose files
// read through the library's RandomAccessReader. The callbacks only look up
// the tree and copy bytes; everything that changes the file system is
// refused with EROFS.
//
// Statistics for benchmarks and tests are extended attributes of the root:
// "user.gca.decodes" (blocks decoded so far) and "user.gca.stats" (one line:
// decodes, cache hits, evictions, bytes and blocks kept, damaged reads).
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "archive/RandomAccessReader.h"
#include "mount/MountTree.h"

struct fuse_operations;

namespace duv {

// One open file: its member and where its last read ended.
struct MountOpenFile {
    int32_t entry = -1;
    RandomAccessReader::Cursor cursor;
};

class MountFileSystem {
  public:
    struct Attributes {
        uid_t uid;
        gid_t gid;
        struct timespec time;  // every node's times: the archive file's mtime
    };

    MountFileSystem(const MountTree& tree, RandomAccessReader& reader, Attributes attributes);
    ~MountFileSystem();
    MountFileSystem(const MountFileSystem&) = delete;
    MountFileSystem& operator=(const MountFileSystem&) = delete;

    // The operations; their private data must be this object.
    static const fuse_operations& Operations();

    const MountTree& Tree() const { return tree; }
    RandomAccessReader& Reader() { return reader; }
    const Attributes& Attrs() const { return attributes; }
    std::string StatsLine();
    void CountFailedRead() { ++failedReads; }

    // Open files belong to the file system, so that those still open when the
    // mount ends (an interrupted mount gets no release for them) go with it.
    MountOpenFile* OpenMember(int32_t entry);  // nullptr when memory runs out
    void CloseMember(MountOpenFile* file);
    // Where the kernel opens files without asking the mount (FUSE's
    // zero-message opens), reads come without a handle: each member then has
    // one state for all its readers, kMemberFilesKept of them at most.
    static constexpr size_t kMemberFilesKept = 4096;
    void SetZeroMessageOpens(bool on) { zeroMessageOpens = on; }
    bool ZeroMessageOpens() const { return zeroMessageOpens; }
    std::shared_ptr<MountOpenFile> MemberFile(int32_t entry);

  private:
    const MountTree& tree;
    RandomAccessReader& reader;
    Attributes attributes;
    std::atomic<uint64_t> failedReads{0};
    std::mutex openLock;
    std::unordered_map<MountOpenFile*, std::unique_ptr<MountOpenFile>> openFiles;
    std::unordered_map<int32_t, std::shared_ptr<MountOpenFile>> memberFiles;
    std::atomic<bool> zeroMessageOpens{false};
};

}  // namespace duv
