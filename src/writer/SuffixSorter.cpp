#include "writer/SuffixSorter.h"

#include <algorithm>

#if defined(DUV_HAVE_DIVSUFSORT)
#include <divsufsort.h>
#endif

namespace duv {
namespace {

// Position i starts an LMS substring: S-type with an L-type position before it.
// Types are 0 or 1, combined without a branch on either.
inline bool IsLms(const uint8_t* t, int32_t i) {
    return i > 0 && (t[i] & (t[i - 1] ^ 1)) != 0;
}

void BucketStarts(const std::vector<int32_t>& counts, std::vector<int32_t>& bucket) {
    int32_t sum = 0;
    for (size_t c = 0; c < counts.size(); ++c) {
        bucket[c] = sum;
        sum += counts[c];
    }
}

void BucketEnds(const std::vector<int32_t>& counts, std::vector<int32_t>& bucket) {
    int32_t sum = 0;
    for (size_t c = 0; c < counts.size(); ++c) {
        sum += counts[c];
        bucket[c] = sum;
    }
}

// L-type suffixes in order, from the sorted LMS suffixes (or substrings) in sa.
// The virtual end marker sorts first and induces suffix n - 1.
template <typename Char>
void InduceL(const Char* s, int32_t* sa, int32_t n, const uint8_t* t,
             const std::vector<int32_t>& counts, std::vector<int32_t>& bucket) {
    BucketStarts(counts, bucket);
    sa[bucket[s[n - 1]]++] = n - 1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t j = sa[i] - 1;
        if (j >= 0 && !t[j]) sa[bucket[s[j]]++] = j;
    }
}

template <typename Char>
void InduceS(const Char* s, int32_t* sa, int32_t n, const uint8_t* t,
             const std::vector<int32_t>& counts, std::vector<int32_t>& bucket) {
    BucketEnds(counts, bucket);
    for (int32_t i = n - 1; i >= 0; --i) {
        int32_t j = sa[i] - 1;
        if (j >= 0 && t[j]) sa[--bucket[s[j]]] = j;
    }
}

// Two LMS substrings (from one LMS position to the next, inclusive) are equal
// when their characters and types match; the one running into the end marker
// equals no other.
template <typename Char>
bool EqualLms(const Char* s, const uint8_t* t, int32_t n, int32_t a, int32_t b) {
    for (int32_t d = 0;; ++d) {
        if (a + d == n || b + d == n) return false;
        if (s[a + d] != s[b + d] || t[a + d] != t[b + d]) return false;
        if (d > 0 && IsLms(t, a + d)) return IsLms(t, b + d);
    }
}

}  // namespace

// Marks the bytes of a chunk with plain stores and counts the marks after
// it: a text of every byte value (audio, binaries) is found within its first
// chunks, and a text without one (text) is scanned at a store per byte
// rather than a load, a test and a count.
bool SuffixSorter::UsesEveryByte(const uint8_t* text, int32_t n) {
    constexpr int32_t kChunk = 4096;
    uint8_t seen[256] = {};
    for (int32_t done = 0; done < n;) {
        const int32_t end = n - done > kChunk ? done + kChunk : n;
        for (; done < end; ++done) seen[text[done]] = 1;
        int32_t distinct = 0;
        for (uint8_t mark : seen) distinct += mark;
        if (distinct == 256) return true;
    }
    return false;
}

void SuffixSorter::Sort(const uint8_t* text, int32_t n, int32_t* sa) {
#if defined(DUV_HAVE_DIVSUFSORT)
    if (n > kInducedUpTo && UsesEveryByte(text, n) && divsufsort(text, sa, n) == 0) return;
#endif
    SortInduced(text, n, sa);
}

void SuffixSorter::SortInduced(const uint8_t* text, int32_t n, int32_t* sa) {
    // Each level at most halves the length, so 32 levels cover any int32 length.
    if (levels.size() < 32) levels.resize(32);
    if (n > 0) Sais(text, sa, n, 256, 0);
}

template <typename Char>
void SuffixSorter::Sais(const Char* s, int32_t* sa, int32_t n, int32_t k, size_t depth) {
    Level& level = levels[depth];
    if (level.sType.size() < static_cast<size_t>(n)) level.sType.resize(n);
    level.counts.assign(k, 0);
    level.bucket.resize(k);
    uint8_t* t = level.sType.data();

    t[n - 1] = 0;
    // The types, and below the LMS positions, are found without a branch on
    // them (a text's types alternate unpredictably): the corpus folders'
    // 1 MiB blocks (encoder_bench's BM_CorpusSuffixSort<true>, medians of 2
    // interleaved runs) sort 1.27x as fast on text, 1.24x on Shift-JIS,
    // 1.23x on audio, 1.32x on binaries, images unchanged.
    for (int32_t i = n - 2; i >= 0; --i) {
        t[i] = static_cast<uint8_t>((s[i] < s[i + 1]) | ((s[i] == s[i + 1]) & t[i + 1]));
    }
    for (int32_t i = 0; i < n; ++i) ++level.counts[s[i]];

    // Sort the LMS substrings: LMS positions at their bucket ends, then induce.
    std::fill_n(sa, n, -1);
    BucketEnds(level.counts, level.bucket);
    for (int32_t i = 1; i < n; ++i) {
        if (IsLms(t, i)) sa[--level.bucket[s[i]]] = i;
    }
    InduceL(s, sa, n, t, level.counts, level.bucket);
    InduceS(s, sa, n, t, level.counts, level.bucket);

    // Name them in sorted order; equal substrings share a name.
    int32_t n1 = 0;
    for (int32_t i = 0; i < n; ++i) {  // n1 <= i: sa[n1] is read already
        const int32_t pos = sa[i];
        sa[n1] = pos;
        n1 += IsLms(t, pos);
    }
    std::fill(sa + n1, sa + n, -1);
    int32_t names = 0;
    for (int32_t i = 0, previous = -1; i < n1; ++i) {
        int32_t pos = sa[i];
        if (previous < 0 || !EqualLms(s, t, n, previous, pos)) {
            ++names;
            previous = pos;
        }
        sa[n1 + (pos >> 1)] = names - 1;  // LMS positions are at least two apart
    }
    for (int32_t i = n - 1, j = n - 1; i >= n1; --i) {
        if (sa[i] >= 0) sa[j--] = sa[i];
    }

    // Sort the LMS suffixes: recurse on the string of names unless all differ.
    int32_t* s1 = sa + n - n1;
    if (names < n1) {
        Sais(s1, sa, n1, names, depth + 1);
    } else {
        for (int32_t i = 0; i < n1; ++i) sa[s1[i]] = i;
    }
    for (int32_t i = 1, j = 0; i < n && j < n1; ++i) {
        s1[j] = i;
        j += IsLms(t, i);
    }
    for (int32_t i = 0; i < n1; ++i) sa[i] = s1[sa[i]];

    // Induce every suffix from the sorted LMS suffixes.
    std::fill(sa + n1, sa + n, -1);
    BucketEnds(level.counts, level.bucket);
    for (int32_t i = n1 - 1; i >= 0; --i) {
        int32_t j = sa[i];
        sa[i] = -1;
        sa[--level.bucket[s[j]]] = j;
    }
    InduceL(s, sa, n, t, level.counts, level.bucket);
    InduceS(s, sa, n, t, level.counts, level.bucket);
}

}  // namespace duv
