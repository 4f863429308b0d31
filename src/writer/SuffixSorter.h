#pragma once
// Suffix array of a byte text, for the forward transform's rotation sort.
// Its own sorter is induced sorting (SA-IS), linear in the text length, with
// work buffers kept between calls, one set per recursion level. Native builds
// that have libdivsufsort use it instead for texts above kInducedUpTo bytes
// that use every byte value, where it is the faster: a suffix array is
// unique, so the result is the same whichever sorts.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace duv {

class SuffixSorter {
  public:
    // Texts up to this length are sorted by induction in every build.
    // libdivsufsort pays a fixed cost per call (tables over all two-byte
    // pairs) that the own sorter's kept buffers do not: on text it sorted
    // 2 KiB in 153 us against 82 and was even at 12 KiB. Since the own
    // sorter finds the types and the LMS positions without branching on
    // them, it is ahead on longer texts too, except where every byte value
    // occurs: the corpus folders' 1 MiB blocks (encoder_bench's
    // BM_CorpusSuffixSort, medians of 2 interleaved runs) sort 1.20x as fast
    // on text, 1.16x on Shift-JIS, as fast on images and binaries, but 0.89x
    // on audio. With libdivsufsort kept for blocks of every byte value
    // (audio's and binaries'), gca create -j 1 takes 0.368 s of processor
    // time instead of 0.423 on the text folder, 0.354 instead of 0.399 on
    // Shift-JIS, 0.379 instead of 0.403 on images, audio and binaries
    // unchanged (medians of 5 interleaved runs).
    static constexpr int32_t kInducedUpTo = 12288;

    // Writes the start positions of the n suffixes of text in ascending order
    // to sa[0..n); a suffix sorts before every longer suffix it is a prefix of.
    void Sort(const uint8_t* text, int32_t n, int32_t* sa);

    // The same by induced sorting, whatever the build has.
    void SortInduced(const uint8_t* text, int32_t n, int32_t* sa);

  private:
    static bool UsesEveryByte(const uint8_t* text, int32_t n);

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
