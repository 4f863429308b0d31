#pragma once
// Forward Burrows-Wheeler transform in the plain rotation form the decoder
// inverts: all n rotations of the text sorted, no end marker; the output is
// the last column and the row of the unrotated text.
//
// Rotations are sorted through suffixes: the least rotation of any text is a
// power w^k of a Lyndon word w, and for such a text the order of its suffixes
// is an order of its rotations (equal rotations, which a periodic text has,
// land next to each other in some order, and any order of equal rows inverts
// to the same text). So the text is rotated to its least rotation and its
// suffix array read as the sorted rotations.
#include <cstdint>
#include <vector>

#include "writer/SuffixSorter.h"

namespace duv {

class ForwardBwt {
  public:
    // Writes the last column of the sorted rotations of text[0..n) to
    // lastColumn[0..n) and returns the row of the unrotated text (0 for n = 0).
    uint32_t Transform(const uint8_t* text, uint32_t n, uint8_t* lastColumn);

    // Start of the lexicographically least rotation of text[0..n) (0 for n <= 1).
    static uint32_t LeastRotation(const uint8_t* text, uint32_t n);

  private:
    SuffixSorter sorter;
    std::vector<uint8_t> rotated;
    std::vector<int32_t> suffixes;
};

}  // namespace duv
