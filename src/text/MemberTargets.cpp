#include "text/MemberTargets.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "text/CaseFold.h"

namespace duv {
namespace {

// A file's path as the file system compares paths: its components joined
// with '/', folded where the system does not tell case apart.
CodePoints Key(const std::vector<CodePoints>& components, bool windowsRules) {
    CodePoints joined;
    for (const CodePoints& part : components) {
        if (!joined.empty()) joined += U'/';
        joined += part;
    }
    return windowsRules ? FoldCase(joined) : joined;
}

uint64_t Hash(const CodePoints& key) {
    return std::hash<CodePoints>()(key);
}

using Hashed = std::vector<std::pair<uint64_t, int32_t>>;

}  // namespace

CodePoints NumberedName(const CodePoints& name, int n) {
    const std::u32string suffix = DecodeUtf8(" (" + std::to_string(n) + ")");
    const size_t dot = name.rfind('.');
    if (dot == CodePoints::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

MemberTargets::MemberTargets(int32_t count, const PlaceFn& place, const SizeFn& size,
                             bool windowsRules) {
    // The key of member i's file; false for a member that is no file.
    auto fileKey = [&](int32_t i, CodePoints* key) {
        const MemberPlacement placement = place(i);
        // The size is asked for only of a name ending in a separator.
        if (!placement.ok || (placement.endsInSeparator && size(i) == 0)) return false;
        *key = Key(placement.components, windowsRules);
        return true;
    };
    // Every file by the hash of its key, in table order within one hash.
    Hashed claimed;
    CodePoints key;
    for (int32_t i = 0; i < count; ++i) {
        if (fileKey(i, &key)) claimed.emplace_back(Hash(key), i);
    }
    std::sort(claimed.begin(), claimed.end());
    // Kept in claimed: the first member of each key; later ones are numbered.
    std::vector<int32_t> later;
    size_t kept = 0;
    for (size_t group = 0; group < claimed.size();) {
        size_t end = group + 1;
        while (end < claimed.size() && claimed[end].first == claimed[group].first) ++end;
        if (end - group == 1) {
            claimed[kept++] = claimed[group];
        } else {
            // Equal hashes: mostly one name, rarely names that differ.
            std::vector<CodePoints> distinct;
            for (size_t j = group; j < end; ++j) {
                fileKey(claimed[j].second, &key);
                if (std::find(distinct.begin(), distinct.end(), key) != distinct.end()) {
                    later.push_back(claimed[j].second);
                } else {
                    distinct.push_back(key);
                    claimed[kept++] = claimed[j];
                }
            }
        }
        group = end;
    }
    claimed.resize(kept);
    if (later.empty()) return;

    // Whether a member of the archive is placed at this key.
    auto placedAt = [&](const CodePoints& candidate) {
        const uint64_t hash = Hash(candidate);
        auto at = std::lower_bound(claimed.begin(), claimed.end(), std::make_pair(hash, INT32_MIN));
        for (; at != claimed.end() && at->first == hash; ++at) {
            if (fileKey(at->second, &key) && key == candidate) return true;
        }
        return false;
    };
    std::sort(later.begin(), later.end());
    std::set<CodePoints> numbered;      // keys numbered members took
    std::map<CodePoints, int> nextTry;  // by a file's key, the next k to try
    for (int32_t index : later) {
        MemberPlacement placement = place(index);
        const CodePoints original = placement.components.back();
        int& k = nextTry.try_emplace(Key(placement.components, windowsRules), 2).first->second;
        for (;; ++k) {
            placement.components.back() = NumberedName(original, k);
            const CodePoints candidate = Key(placement.components, windowsRules);
            if (numbered.count(candidate) != 0 || placedAt(candidate)) continue;
            numbered.insert(candidate);
            numbers[index] = k++;
            break;
        }
    }
}

int MemberTargets::Number(int32_t index) const {
    const auto found = numbers.find(index);
    return found == numbers.end() ? 0 : found->second;
}

void MemberTargets::Apply(int32_t index, MemberPlacement* placement) const {
    const int k = Number(index);
    if (k == 0 || !placement->ok || placement->components.empty()) return;
    placement->components.back() = NumberedName(placement->components.back(), k);
    placement->number = k;
}

}  // namespace duv
