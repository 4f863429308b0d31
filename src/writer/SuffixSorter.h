#pragma once
// Suffix array of a byte text, for the forward transform's rotation sort.
// Its own sorter is induced sorting (SA-IS), linear in the text length, with
// work buffers kept between calls, one set per recursion level. Native builds
// that have libdivsufsort use it instead above kInducedUpTo bytes: it is
// faster there, and a suffix array is unique, so the result is the same.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace duv {

class SuffixSorter {
  public:
    // Texts up to this length are sorted by induction in every build.
    // libdivsufsort pays a fixed cost per call (tables over all two-byte
    // pairs) that the own sorter's kept buffers do not: on text it sorts 2 KiB
    // in 153 us against 82, is even at 12 KiB, and ahead from 16 KiB (435 us
    // against 472). Most members of a folder of documents are small: gca
    // create -j 1 of the corpus text folder takes 0.413 s of processor time
    // instead of 0.426, the Shift-JIS folder 0.412 instead of 0.426 (medians
    // of 7 interleaved runs), binaries unchanged.
    static constexpr int32_t kInducedUpTo = 12288;

    // Writes the start positions of the n suffixes of text in ascending order
    // to sa[0..n); a suffix sorts before every longer suffix it is a prefix of.
    void Sort(const uint8_t* text, int32_t n, int32_t* sa);

    // The same by induced sorting, whatever the build has.
    void SortInduced(const uint8_t* text, int32_t n, int32_t* sa);

  private:
    struct Level {
        std::vector<uint8_t> sType;   // 1 for an S-type position
        std::vector<int32_t> counts;  // occurrences of each character
        std::vector<int32_t> bucket;  // moving bucket heads or tails
    };

    template <typename Char>
    void Sais(const Char* s, int32_t* sa, int32_t n, int32_t k, size_t depth);

    std::vector<Level> levels;
};

}  // namespace duv
