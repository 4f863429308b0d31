/*
 * Answers questions about an archive's folder tree: which node a path names, what a folder holds,
 * and which files below it match a text. The constructor sums files and bytes per node once; the
 * entries built later only look those sums up. Listing looks at direct children, while Matches
 * goes through the whole subtree with ForEachFile, and both wrap their results in the folder's own
 * entry. The tree is held by reference, so it must outlive the catalog.
 */
#include "browse/BrowseCatalog.h"

#include "text/Utf8.h"
#include "tool/MemberSelection.h"
#include "tool/NamePattern.h"

namespace duv {

std::string ShownText(std::string_view bytes) {
    CodePoints text = DecodeUtf8(bytes);
    for (char32_t& c : text)
        if (IsEscapedByte(c)) c = 0xFFFD;
    return EncodeUtf8(text);
}

// Works on bytes, not characters, so a name that is not valid UTF-8 survives the round trip. A
// space (0x20) becomes %20, and a two-byte character becomes two escapes. The slash stays plain so
// that a whole path can be encoded in one call.
std::string PercentEncoded(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

BrowseCatalog::BrowseCatalog(const MountTree& tree) : tree(tree), totals(tree.NodeCount()) {
    // A node's parent is made before it, so one pass from the last node
    // back adds every file to each folder above it.
    for (size_t i = tree.NodeCount(); i-- > 1;) {
        const MountNode& node = tree.Node(uint32_t(i));
        if (!node.folder) {
            totals[i].files = 1;
            totals[i].bytes = node.size;
        }
        totals[node.parent].files += totals[i].files;
        totals[node.parent].bytes += totals[i].bytes;
    }
}

int64_t BrowseCatalog::Folder(std::string_view path) const {
    const int64_t node = tree.Find("/" + std::string(path));
    return node >= 0 && tree.Node(uint32_t(node)).folder ? node : -1;
}

int64_t BrowseCatalog::File(std::string_view path) const {
    // An empty path is the root, which is a folder and so never a file.
    if (path.empty()) return -1;
    const int64_t node = tree.Find("/" + std::string(path));
    return node >= 0 && !tree.Node(uint32_t(node)).folder ? node : -1;
}

std::string BrowseCatalog::PathOf(uint32_t node) const {
    std::string path;
    // Climbs from the node to the root and puts each name in front of what is there, so the root
    // itself adds nothing and yields an empty path.
    for (uint32_t at = node; at != MountTree::kRoot; at = tree.Node(at).parent)
        path = path.empty() ? tree.Node(at).name : tree.Node(at).name + "/" + path;
    return path;
}

nlohmann::json BrowseCatalog::FolderEntry(uint32_t node) const {
    const std::string path = PathOf(node);
    size_t subfolders = 0;
    // The folder flag adds as 0 or 1, so this counts direct subfolders only, whereas files and
    // bytes cover everything below.
    for (uint32_t child : tree.Node(node).children) subfolders += tree.Node(child).folder;
    return {{"name", ShownText(tree.Node(node).name)},
            {"path", ShownText(path)},
            {"ref", PercentEncoded(path)},
            {"files", totals[node].files},
            {"bytes", totals[node].bytes},
            {"folders", subfolders}};
}

// The caller passes the full path because it already has the folder's prefix; working it out here
// would climb the tree again for each file.
nlohmann::json BrowseCatalog::FileEntry(uint32_t node, const std::string& path) const {
    const MountNode& file = tree.Node(node);
    return {{"name", ShownText(file.name)},
            {"path", ShownText(path)},
            {"ref", PercentEncoded(path)},
            {"size", file.size},
            {"index", file.entry}};
}

nlohmann::json BrowseCatalog::Listing(uint32_t folder, bool foldersOnly) const {
    nlohmann::json folders = nlohmann::json::array();
    nlohmann::json files = nlohmann::json::array();
    const std::string prefix = PathOf(folder);
    for (uint32_t child : tree.Node(folder).children) {
        if (tree.Node(child).folder)
            folders.push_back(FolderEntry(child));
        else if (!foldersOnly)
            files.push_back(FileEntry(child, prefix.empty()
                                                 ? tree.Node(child).name
                                                 : prefix + "/" + tree.Node(child).name));
    }
    nlohmann::json listing = FolderEntry(folder);
    listing["subfolders"] = std::move(folders);
    if (!foldersOnly) listing["entries"] = std::move(files);
    // The root has no "parent" key at all. A folder directly below the root has one that is empty,
    // which names the root.
    if (folder != MountTree::kRoot)
        listing["parent"] = PercentEncoded(PathOf(tree.Node(folder).parent));
    return listing;
}

nlohmann::json BrowseCatalog::Matches(uint32_t folder, const std::string& text) const {
    const bool wildcards = text.find_first_of("*?[\\") != std::string::npos;
    // Plain text finds the names that hold it anywhere below the folder.
    const NamePattern pattern = wildcards ? NamePattern(NormalizePattern(text, false), false)
                                          : NamePattern(U"**" + DecodeUtf8(text) + U"*", true);
    nlohmann::json files = nlohmann::json::array();
    bool truncated = false;
    const std::string prefix = PathOf(folder);
    ForEachFile(folder, [&](const std::string& path, uint32_t node) {
        // ForEachFile cannot be stopped early, so once the limit is passed the remaining files are
        // only skipped. The match is against the path relative to the folder, while the entry gets
        // the full path.
        if (truncated || !pattern.Matches(DecodeUtf8(path))) return;
        // The flag is set by the first match that does not fit: exactly 50000 matches leave it
        // false, and the 50001st makes it true.
        if (files.size() == kMatchLimit) {
            truncated = true;
            return;
        }
        files.push_back(FileEntry(node, prefix.empty() ? path : prefix + "/" + path));
    });
    nlohmann::json listing = FolderEntry(folder);
    listing["subfolders"] = nlohmann::json::array();
    listing["entries"] = std::move(files);
    listing["pattern"] = ShownText(text);
    listing["truncated"] = truncated;
    if (folder != MountTree::kRoot)
        listing["parent"] = PercentEncoded(PathOf(tree.Node(folder).parent));
    return listing;
}

// The path handed to visit is the buffer the walk itself keeps changing, so a callback that wants
// it later must copy it.
void BrowseCatalog::ForEachFile(
    uint32_t folder,
    const std::function<void(const std::string& path, uint32_t node)>& visit) const {
    // Depth first without recursion: a name may hold thousands of folders.
    struct Level {
        uint32_t folder;
        size_t next;
        size_t mark;  // the prefix's length before this folder's name
    };
    std::vector<Level> stack{{folder, 0, 0}};
    std::string prefix;
    while (!stack.empty()) {
        Level& level = stack.back();
        const std::vector<uint32_t>& children = tree.Node(level.folder).children;
        if (level.next == children.size()) {
            // Cuts off this folder's name and the slash before it: on leaving "a/b" the mark is 1,
            // which leaves "a" for the next sibling.
            prefix.resize(level.mark);
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, because push_back may move the stack's storage
        // and leave level dangling. The children reference points into the tree and is not
        // affected.
        const uint32_t child = children[level.next++];
        const MountNode& node = tree.Node(child);
        const size_t mark = prefix.size();
        if (!prefix.empty()) prefix += '/';
        prefix += node.name;
        if (node.folder) {
            stack.push_back({child, 0, mark});
        } else {
            visit(prefix, child);
            prefix.resize(mark);
        }
    }
}

}  // namespace duv
