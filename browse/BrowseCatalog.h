#pragma once
// What the browse page shows of an archive's names: the mount's folder tree
// (the same names, the same refusals), each folder with the number of files
// and bytes below it, listed as JSON. Built once before the server starts
// and never changed, so every server thread reads it without a lock.
//
// Paths are the tree's names joined with '/', without a leading one ("" is
// the root). In the JSON each name comes twice: "name" as text (bytes that
// do not decode become U+FFFD) and "ref" percent-encoded from the bytes
// themselves, which is what a request names a file or folder with.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "mount/MountTree.h"

namespace duv {

class BrowseCatalog {
  public:
    explicit BrowseCatalog(const MountTree& tree);

    const MountTree& Tree() const { return tree; }
    // The node of a path, or -1 (also when it names a file but a folder is
    // wanted, and the other way round).
    int64_t Folder(std::string_view path) const;
    int64_t File(std::string_view path) const;
    // "a/b" of a node ("" for the root).
    std::string PathOf(uint32_t node) const;

    // The folder's subfolders and files, each with its counts and sizes;
    // without the files when foldersOnly. With a pattern (gca's patterns,
    // see tool/NamePattern.h), the files anywhere below the folder whose
    // path relative to it matches, at most kMatchLimit of them; a text
    // without any of * ? [ \ finds the names that hold it, in any case.
    nlohmann::json Listing(uint32_t folder, bool foldersOnly) const;
    nlohmann::json Matches(uint32_t folder, const std::string& pattern) const;

    // Every file below the folder in name order, with its path relative to it.
    void ForEachFile(
        uint32_t folder,
        const std::function<void(const std::string& path, uint32_t node)>& visit) const;

    static constexpr size_t kMatchLimit = 50000;

  private:
    struct Totals {
        uint64_t files = 0;
        uint64_t bytes = 0;
    };
    nlohmann::json FolderEntry(uint32_t node) const;
    nlohmann::json FileEntry(uint32_t node, const std::string& path) const;

    const MountTree& tree;
    std::vector<Totals> totals;  // per node: the files and bytes below a folder
};

// Text for JSON: escaped bytes become U+FFFD.
std::string ShownText(std::string_view bytes);
// Percent-encoding of every byte but letters, digits, "-._~" and '/'.
std::string PercentEncoded(std::string_view bytes);

}  // namespace duv
