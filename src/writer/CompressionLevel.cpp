#include "writer/CompressionLevel.h"

#include <iterator>
#include <string>

namespace duv {
namespace {

// Symbols under the order-0 model alone (shift 4), run lengths (shift 5):
// one model per decision and no context arrays to reset.
constexpr uint32_t kFastWord = 0x01004500;

// Further words of the search, in the order they are tried; level 7 takes the
// first 3, level 8 the first 7, level 9 all of them. Ordered by how often
// they won the blocks of the corpus folders at level 9, coded member by
// member and as one tar cut in 1 MiB blocks (bench/param_search.cpp --level 9);
// the default word itself rarely wins a searched block:
//   0x00222644  bytes without run lengths, order-0 and order-1 models
//               averaged: most blocks of 1 MiB, and large text members
//   0x01112533  run lengths, faster adaptation, the previous byte weighted
//               1/4: Shift-JIS members of a few KiB, where models start cold
//   0x11005600  the fixed settings (move-to-front ranks with run lengths), a
//               "GCF1" block 4 header bytes shorter: most small text members
//               and the larger Shift-JIS ones
//   0x01102535  as 0x01112533 without mixed run lengths
//   0x01223445  the default with mixed run lengths: audio
//   0x01003400, 0x00122433  order-0 models adapting fast: the smallest members
//   0x00222534, 0x11224455, 0x00322644, 0x00002400, 0x00212644, 0x11005500:
//               a block here and there
constexpr uint32_t kSearchWords[] = {
    0x00222644, 0x01112533, 0x11005600, 0x01102535, 0x01223445, 0x01003400, 0x00122433,
    0x00222534, 0x11224455, 0x00322644, 0x00002400, 0x00212644, 0x11005500,
};
constexpr size_t kWordsPerLevel[] = {0, 0, 0, 0, 0, 0, 0, 3, 7, std::size(kSearchWords)};

}  // namespace

uint32_t BlockSizeForLevel(int level) {
    switch (level) {
        case 1:
            return 0x40000;
        case 2:
        case 3:
            return 0x80000;
        default:
            return kMaxBwtLength;
    }
}

BlockEncoderOptions EncoderOptionsForLevel(int level) {
    BlockEncoderOptions options;
    if (level <= 2) {
        options.parameterWord = kFastWord;
        return options;
    }
    options.alternativeWords.assign(std::begin(kSearchWords),
                                    std::begin(kSearchWords) + kWordsPerLevel[level]);
    if (level >= 8) options.alternativeTransforms.push_back({kNoLzp, false});
    if (level >= 9) {
        options.alternativeTransforms.push_back({256, false});
        options.alternativeTransforms.push_back({kLzpMinMatch, true});
    }
    return options;
}

void ApplyCompressionLevel(int level, WriterOptions& options) {
    if (level < kStoreLevel || level > kSmallestLevel) {
        throw WriterError("compression level must be 0 to 9, not " + std::to_string(level));
    }
    options.compressData = level != kStoreLevel;
    options.blockSize = BlockSizeForLevel(level);
    options.encoder = EncoderOptionsForLevel(level);
}

}  // namespace duv
