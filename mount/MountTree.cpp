/*
 * Turns an archive's flat member table into a tree of nodes that refer to each other by index, and
 * answers path lookups on it. The constructor works in a fixed order: root, renames for duplicate
 * names, Add for each member in table order, release of the building hash, then sorting. Add finds
 * or makes folders through ChildFolder and ChildNamed, which need that hash and so work only while
 * building. Find needs sorted children and so works only afterwards.
 */
#include "mount/MountTree.h"

#include <algorithm>

#include "archive/GcaArchive.h"
#include "text/MemberPlacement.h"
#include "text/MemberTargets.h"
#include "text/TerminalText.h"

namespace duv {

namespace {

// Different (folder, name) pairs can share a key, so a hit is only a candidate until ChildNamed
// has compared the node's parent and name.
uint64_t SiblingKey(uint32_t folder, std::string_view name) {
    return uint64_t(std::hash<std::string_view>()(name)) * 0x9E3779B97F4A7C15ull ^ folder;
}

}  // namespace

MountTree::MountTree(GcaArchive& reader, NameEncoding encoding) {
    NameCodec codec(encoding);
    // A negative count is taken as zero, which leaves the root alone.
    const int32_t count = std::max(reader.GetEntryCount(), 0);
    // One node per member and the root; only folders may grow it further.
    nodes.reserve(size_t(count) + 1);
    nodes.emplace_back();
    nodes[kRoot].folder = true;
    siblings.reserve(size_t(count));
    // The later of two members of one file name shows as "NAME (k).EXT", as
    // every front end writes it.
    const MemberTargets targets(
        count, [&](int32_t i) { return PlaceMember(codec.Split(reader.GetEntryName(i)), false); },
        [&](int32_t i) { return reader.GetEntryInfo(i).size; }, false);
    for (int32_t i = 0; i < count; ++i)
        Add(codec, targets, i, reader.GetEntryName(i), reader.GetEntryInfo(i).size);
    // Lookups walk the sorted children from here on; the hash only served
    // the building.
    decltype(siblings)().swap(siblings);
    SortChildren();
}

// A refused member leaves no new folders behind: the name checks come before the first node is
// made, and a later clash can only be with a node already there, whose own folders then exist too.
void MountTree::Add(const NameCodec& codec, const MemberTargets& targets, int32_t entry,
                    const ByteString& stored, uint64_t size) {
    const std::vector<CodePoints> components = codec.Split(stored);
    auto refuse = [&](std::string reason) {
        // Each refusal is counted, but only the first 20 (counts 0 to 19) are decoded and kept.
        if (refusalCount++ >= kRefusalsKept) return;
        std::string shown = EscapeForTerminal(codec.Decode(stored));
        refusals.push_back({entry, shown.empty() ? "\"\"" : shown, std::move(reason)});
    };
    for (const CodePoints& c : components) {
        if (c.find(U'\0') != CodePoints::npos) return refuse("refused: name with a NUL character");
    }
    // The rules of extraction on POSIX systems: nothing reaches above the root.
    MemberPlacement safe = PlaceMember(components, false);
    if (!safe.ok) return refuse("refused: " + safe.reason);
    // Applied before the names are encoded, so that the length check below measures the name as it
    // will be shown.
    targets.Apply(entry, &safe);
    std::vector<std::string> names;
    names.reserve(safe.components.size());
    for (const CodePoints& c : safe.components) {
        names.push_back(EncodeUtf8(c));
        // Bytes count, not characters: 85 characters of three bytes make 255 and fit, 86 make 258
        // and are left out.
        if (names.back().size() > kLongestName)
            return refuse("left out: a name longer than " + std::to_string(kLongestName) +
                          " bytes");
    }

    const bool folderEntry = safe.FolderEntry(size);
    const size_t leafAt = safe.components.size() - 1;
    uint32_t at = kRoot;
    for (size_t k = 0; k < leafAt; ++k) {
        if (!ChildFolder(at, names[k], &at))
            return refuse("hidden: an earlier file has the name of one of its folders");
    }
    const std::string& leaf = names[leafAt];
    if (folderEntry) {
        if (!ChildFolder(at, leaf, &at)) return refuse("hidden: an earlier file has its name");
        return;
    }
    // Matches folders as well as files, so a file never shares a name with a folder beside it.
    if (ChildNamed(at, leaf) >= 0) return refuse("hidden: an earlier member has the same name");
    MountNode file;
    file.entry = entry;
    file.size = size;
    file.name = leaf;
    AddNode(at, std::move(file));
    ++files;
}

int64_t MountTree::ChildNamed(uint32_t folder, std::string_view name) const {
    const auto range = siblings.equal_range(SiblingKey(folder, name));
    for (auto it = range.first; it != range.second; ++it) {
        const MountNode& node = nodes[it->second];
        if (node.parent == folder && node.name == name) return it->second;
    }
    return -1;
}

uint32_t MountTree::AddNode(uint32_t folder, MountNode node) {
    const uint32_t index = uint32_t(nodes.size());
    node.parent = folder;
    // The key is taken while node still has its name; the push_back below moves it away.
    siblings.emplace(SiblingKey(folder, node.name), index);
    nodes.push_back(std::move(node));
    nodes[folder].children.push_back(index);
    return index;
}

// Takes folder by value, so Add may pass the same variable as folder and child. On false, child
// holds the file's index and must not be descended into.
bool MountTree::ChildFolder(uint32_t folder, const std::string& name, uint32_t* child) {
    const int64_t found = ChildNamed(folder, name);
    if (found >= 0) {
        *child = uint32_t(found);
        return nodes[size_t(found)].folder;
    }
    MountNode sub;
    sub.folder = true;
    sub.name = name;
    *child = AddNode(folder, std::move(sub));
    return true;
}

void MountTree::SortChildren() {
    for (MountNode& node : nodes) {
        // Find's binary search relies on this byte order of the names.
        std::sort(node.children.begin(), node.children.end(),
                  [this](uint32_t a, uint32_t b) { return nodes[a].name < nodes[b].name; });
    }
}

// Scans the nodes in turn, then builds the path from the leaf upwards: "c", "b/c", "a/b/c". A
// refused member or a folder entry has no file node and gives "".
std::string MountTree::ShownPathOf(int32_t entry) const {
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].folder || nodes[i].entry != entry) continue;
        std::string path = nodes[i].name;
        for (uint32_t at = nodes[i].parent; at != kRoot; at = nodes[at].parent)
            path = nodes[at].name + "/" + path;
        return EscapeForTerminal(DecodeUtf8(path));
    }
    return std::string();
}

// For "/a/b" the loop takes "a" from offset 1, then "b" from offset 3, and ends at offset 5. The
// path "/" gives 0, the root, so callers must test for a negative result, not for zero.
int64_t MountTree::Find(std::string_view path) const {
    if (path.empty() || path[0] != '/') return -1;
    uint32_t at = kRoot;
    size_t from = 1;
    while (from < path.size()) {
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view name = path.substr(from, slash - from);
        from = slash + 1;
        if (name.empty()) continue;
        const std::vector<uint32_t>& children = nodes[at].children;
        auto found = std::lower_bound(
            children.begin(), children.end(), name,
            [this](uint32_t child, std::string_view n) { return nodes[child].name < n; });
        // lower_bound stops at the first name not less than the one sought, which may be a
        // different name.
        if (found == children.end() || nodes[*found].name != name) return -1;
        at = *found;
    }
    return int64_t(at);
}

}  // namespace duv
