/*
 * Archive members become a tree of nodes that refer to each other by index in one vector. Building
 * and lookup use different structures: while members are added, a hash map from full path to node
 * finds clashes and existing folders; afterwards the map is dropped, the children are sorted, and
 * Find descends by binary search. Members are added in table order, so on a clash the earlier one
 * stays and the later one goes to the refusals. Find depends on the sort and so cannot be used
 * before the constructor has ended.
 */
#include "mount/MountTree.h"

#include <algorithm>

#include "archive/GcaArchive.h"
#include "output/SafePath.h"
#include "output/TerminalText.h"

namespace duv {

std::vector<MountTree::Member> MountTree::MembersOf(GcaArchive& reader) {
    std::vector<Member> members;
    // A negative count is treated as an empty archive. Without the clamp, the conversion to size_t
    // would ask reserve for an enormous amount.
    int32_t count = std::max(reader.GetEntryCount(), 0);
    members.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        members.push_back({reader.GetEntryName(i), reader.GetEntryInfo(i).size});
    return members;
}

MountTree::MountTree(const std::vector<Member>& members, NameEncoding encoding) {
    NameCodec codec(encoding);
    // The root must be the first node, because kRoot is index 0 and a new node's parent defaults
    // to 0.
    nodes.emplace_back();
    nodes[kRoot].folder = true;
    folderPaths.emplace_back();  // the root's path is "" below, "/" as a key
    byPath.reserve(members.size() + members.size() / 4);
    byPath.emplace("/", kRoot);
    for (size_t i = 0; i < members.size(); ++i) Add(codec, int32_t(i), members[i]);
    // Lookups walk the sorted children from here on; the paths only served
    // the building.
    std::vector<std::string>().swap(folderPaths);
    // Swapping with an empty temporary really releases the memory, which clear() would not
    // promise.
    std::unordered_map<std::string, uint32_t>().swap(byPath);
    SortChildren();
}

void MountTree::Add(const NameCodec& codec, int32_t entry, const Member& member) {
    const std::vector<CodePoints> components = codec.Split(member.stored);
    auto refuse = [&](std::string reason) {
        std::string shown = EscapeForTerminal(codec.Decode(member.stored));
        refusals.push_back({entry, shown.empty() ? "\"\"" : shown, std::move(reason)});
    };
    for (const CodePoints& c : components) {
        if (c.find(U'\0') != CodePoints::npos) return refuse("refused: name with a NUL character");
    }
    // The rules of extraction on POSIX systems: nothing reaches above the root.
    const SafePath safe = MakeSafePath(components, false);
    if (!safe.ok) return refuse("refused: " + safe.reason);

    // A name that ends in a separator and holds nothing is a folder entry.
    const bool folderEntry = components.back().empty() && member.size == 0;
    const size_t leafAt = safe.components.size() - 1;
    uint32_t at = kRoot;
    for (size_t k = 0; k < leafAt; ++k) {
        // A refusal here leaves no stray folders behind: a name can only be blocked inside a
        // folder that already existed, so nothing was created on the way to it. The parent index
        // is passed by value, which lets at be both input and output.
        if (!ChildFolder(at, EncodeUtf8(safe.components[k]), &at))
            return refuse("hidden: an earlier file has the name of one of its folders");
    }
    const std::string leaf = EncodeUtf8(safe.components[leafAt]);
    if (folderEntry) {
        // A folder that exists already, made from an earlier member's prefix or by an earlier
        // entry, is accepted silently and adds nothing.
        if (!ChildFolder(at, leaf, &at)) return refuse("hidden: an earlier file has its name");
        return;
    }
    std::string path = folderPaths[at] + "/" + leaf;
    if (byPath.count(path) != 0) return refuse("hidden: an earlier member has the same name");
    const uint32_t node = uint32_t(nodes.size());
    MountNode file;
    file.entry = entry;
    file.size = member.size;
    file.parent = at;
    file.name = leaf;
    nodes.push_back(std::move(file));
    // folderPaths runs parallel to nodes, so a file takes an empty slot too; otherwise the paths
    // of later folders would sit at the wrong index.
    folderPaths.emplace_back();
    // The parent is reached by index after the push_back, since growing the vector may move every
    // node and would leave an earlier reference dangling.
    nodes[at].children.push_back(node);
    byPath.emplace(std::move(path), node);
    ++files;
}

bool MountTree::ChildFolder(uint32_t folder, const std::string& name, uint32_t* child) {
    std::string path = folderPaths[folder] + "/" + name;
    auto found = byPath.find(path);
    if (found != byPath.end()) {
        *child = found->second;
        // The index is handed out even when the name belongs to a file; callers must go by the
        // result and not descend into it.
        return nodes[found->second].folder;
    }
    const uint32_t node = uint32_t(nodes.size());
    MountNode sub;
    sub.folder = true;
    sub.parent = folder;
    sub.name = name;
    nodes.push_back(std::move(sub));
    folderPaths.push_back(path);
    nodes[folder].children.push_back(node);
    byPath.emplace(std::move(path), node);
    *child = node;
    return true;
}

void MountTree::SortChildren() {
    for (MountNode& node : nodes) {
        std::sort(node.children.begin(), node.children.end(),
                  [this](uint32_t a, uint32_t b) { return nodes[a].name < nodes[b].name; });
    }
}

std::string MountTree::ShownPathOf(int32_t entry) const {
    // A linear scan over all nodes, followed by a climb through the parents that puts each
    // folder's name in front. The root adds nothing, so the result has no leading slash.
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].folder || nodes[i].entry != entry) continue;
        std::string path = nodes[i].name;
        for (uint32_t at = nodes[i].parent; at != kRoot; at = nodes[at].parent)
            path = nodes[at].name + "/" + path;
        return EscapeForTerminal(DecodeUtf8(path));
    }
    return std::string();
}

int64_t MountTree::Find(std::string_view path) const {
    if (path.empty() || path[0] != '/') return -1;
    uint32_t at = kRoot;
    size_t from = 1;
    while (from < path.size()) {
        // Without a further slash, find gives npos and min turns it into the end of the path. For
        // "/a/b", from is 1 and slash 2, giving "a"; then from is 3 and slash 4, giving "b"; from
        // becomes 5 and the loop ends.
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view name = path.substr(from, slash - from);
        from = slash + 1;
        // Doubled and trailing slashes are skipped, so "//a/" finds the same node as "/a".
        if (name.empty()) continue;
        const std::vector<uint32_t>& children = nodes[at].children;
        auto found = std::lower_bound(
            children.begin(), children.end(), name,
            [this](uint32_t child, std::string_view n) { return nodes[child].name < n; });
        // lower_bound yields the first name not less than the one sought, so equality still has to
        // be tested. A file has no children, so a path that goes on below a file ends here with
        // -1.
        if (found == children.end() || nodes[*found].name != name) return -1;
        at = *found;
    }
    return int64_t(at);
}

}  // namespace duv
