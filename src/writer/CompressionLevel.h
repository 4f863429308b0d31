#pragma once
// Compression levels 0 to 9: what the writer codes member data and a packed
// entry table with. Levels only choose among blocks the block decoder reads
// anyway; every level decodes alike.
//
//   0    stored
//   1-2  smaller blocks, symbols under the order-0 models alone: the
//        cheapest symbol coding (the rotation sort costs the same per byte
//        at every level)
//   3-5  between: the default word, blocks of 256 KiB to 1 MiB
//   6    the default: 1 MiB blocks, the default parameter word, LZP
//   7-9  the default, then a search on every block over further parameter
//        words (7: a few, 9: all the lists below) and then further transforms
//        (without LZP, longer minimum matches, position XOR), keeping the
//        smallest block; a level never writes a larger block than the level
//        below it
#include "writer/GcaWriter.h"

namespace duv {

constexpr int kStoreLevel = 0;
constexpr int kFastestLevel = 1;
constexpr int kDefaultLevel = 6;
constexpr int kSmallestLevel = 9;

// Sets compressData, blockSize and encoder of options for level (0..9);
// throws WriterError for any other level.
void ApplyCompressionLevel(int level, WriterOptions& options);

// The block encoder settings of a coding level (1..9).
BlockEncoderOptions EncoderOptionsForLevel(int level);
uint32_t BlockSizeForLevel(int level);

}  // namespace duv
