#include "archive/ArchiveIndex.h"

namespace duv {

std::vector<uint64_t> ArchiveIndex::PrefixSums(uint64_t dataAreaStart,
                                               const std::vector<EntryInfo>& entries) {
    std::vector<uint64_t> offsets;
    offsets.reserve(entries.size() + 1);
    uint64_t offset = dataAreaStart;
    offsets.push_back(offset);
    for (const EntryInfo& entry : entries) {
        offset += entry.packedSize;
        offsets.push_back(offset);
    }
    return offsets;
}

}  // namespace duv
