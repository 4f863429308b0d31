#pragma once
// The folder tree a mounted archive shows: member names split and decoded as
// gca shows them, folders made from their prefixes. Names that extraction
// would refuse (absolute, "..", empty, a NUL character) are left out, and so
// are names with a component longer than a Linux file system's names may be
// (kLongestName bytes of UTF-8: the kernel would fail the whole listing of
// the folder over one such name), and every later member whose path an
// earlier one already holds as a file where a folder is needed or the other
// way round. Of two files of one name the later shows as "NAME (k).EXT"
// (text/MemberTargets), as extraction writes it. The first kRefusalsKept such members are
// kept for the report, the rest only counted.
//
// Built once before the file system starts and never changed afterwards, so
// every FUSE thread may read it without a lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/NameCodec.h"

namespace duv {

class GcaArchive;
class MemberTargets;

struct MountNode {
    bool folder = false;
    int32_t entry = -1;              // member index of a file
    uint64_t size = 0;               // bytes of a file
    uint32_t parent = 0;             // node index of the folder holding it
    std::string name;                // the last component as the file system shows it
    std::vector<uint32_t> children;  // node indexes, sorted by name (folders only)
};

struct MountRefusal {
    int32_t entry;
    std::string shown;  // the decoded name, escaped for the terminal
    std::string reason;
};

class MountTree {
  public:
    // Builds the tree of the opened archive's members, in table order. It
    // holds one node per file and folder (about 80 bytes and the name);
    // while it is built, 40 bytes more per node find a folder's children by
    // name.
    MountTree(GcaArchive& reader, NameEncoding encoding);

    static constexpr uint32_t kRoot = 0;
    static constexpr size_t kLongestName = 255;  // NAME_MAX
    static constexpr size_t kRefusalsKept = 20;

    const MountNode& Node(uint32_t index) const { return nodes[index]; }
    size_t NodeCount() const { return nodes.size(); }
    // The node of an absolute path ("/", "/a/b"), or -1: a binary search of
    // each folder's sorted children.
    int64_t Find(std::string_view path) const;
    // The first members left out, and how many there are in all.
    const std::vector<MountRefusal>& Refusals() const { return refusals; }
    size_t RefusalCount() const { return refusalCount; }
    // "a/b" of the file that shows member entry, for messages ("" when none).
    std::string ShownPathOf(int32_t entry) const;
    size_t FileCount() const { return files; }

  private:
    void Add(const NameCodec& codec, const MemberTargets& targets, int32_t entry,
             const ByteString& stored, uint64_t size);
    // The node called name in folder, or -1.
    int64_t ChildNamed(uint32_t folder, std::string_view name) const;
    // A new node in folder (its children sorted only once all are added).
    uint32_t AddNode(uint32_t folder, MountNode node);
    // The folder called name in folder, made when missing; false when a file
    // holds that name.
    bool ChildFolder(uint32_t folder, const std::string& name, uint32_t* child);
    void SortChildren();

    std::vector<MountNode> nodes;
    // While building: a hash of (folder, name) -> node, the names compared
    // in the nodes themselves, so no path string is kept per node.
    std::unordered_multimap<uint64_t, uint32_t> siblings;
    std::vector<MountRefusal> refusals;
    size_t refusalCount = 0;
    size_t files = 0;
};

}  // namespace duv
