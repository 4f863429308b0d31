#include "writer/CompressionLevel.h"

#include <string>

namespace duv {
namespace {

// Symbols under the order-0 model alone (shift 4), run lengths (shift 5):
// one model per decision and no context arrays to reset.
constexpr uint32_t kFastWord = 0x01004500;

// Further words of the search, in the order they are tried; each level takes
// a longer prefix of the list. Measured with bench/param_search.cpp on the
// corpus folders, cut in 1 MiB blocks and member by member:
//   0x00222644  bytes without run lengths, averaged order-0/order-1 models:
//               the best single word on long text
//   0x01112533  run lengths, faster adaptation, the previous byte weighted
//               1/4: the best single word on members of a few KiB, where
//               models start cold in every block
//   0x00222534  like 0x00222644, adapting faster: text members
//   0x01223445  the default with mixed run lengths
//   0x11224455  move-to-front ranks with run lengths
//   0x00322644  the previous byte weighted 3/4: long text, tables
//   0x11005600  the fixed settings: a "GCF1" block, 4 header bytes less
//   0x01102535, 0x00122433, 0x00002400, 0x01003400: tiny members
constexpr uint32_t kSearchWords[] = {
    0x00222644, 0x01112533, 0x00222534, 0x01223445, 0x11224455, 0x00322644,
    0x11005600, 0x01102535, 0x00122433, 0x00002400, 0x01003400, 0x00212644,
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
