// The forward transform against a brute-force sort of all rotations, and
// through the reader's inverse transform; the suffix sorter against a plain
// comparison sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "codec/InverseTransform.h"
#include "support/TestInputs.h"
#include "writer/ForwardBwt.h"
#include "writer/SuffixSorter.h"

namespace duv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Rotation(const Bytes& t, size_t start) {
    Bytes r(t.begin() + start, t.end());
    r.insert(r.end(), t.begin(), t.begin() + start);
    return r;
}

// Byte-wise order, a prefix first (spelled out: the library's vector
// comparison draws a false overread warning from one cross compiler).
bool Less(const Bytes& a, const Bytes& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return a.size() < b.size();
}

// Last column of the sorted rotations. Equal rotations end in equal bytes,
// so the column does not depend on how ties are ordered.
Bytes BruteLastColumn(const Bytes& t) {
    std::vector<Bytes> rows;
    for (size_t i = 0; i < t.size(); ++i) rows.push_back(Rotation(t, i));
    std::sort(rows.begin(), rows.end(), Less);
    Bytes last;
    for (const Bytes& r : rows) last.push_back(r.back());
    return last;
}

Bytes FromString(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Small texts over small alphabets: periodic ones, runs, and texts whose
// suffix order differs from their rotation order.
std::vector<Bytes> SmallTexts() {
    std::vector<Bytes> texts;
    for (const char* s :
         {"a", "ab", "ba", "aa", "abab", "banana", "abracadabra", "aaaaaaab", "baaaaaaa",
          "abcabcabc", "mississippi", "zyxwvutsrq", "abaababaab", "cabcab", "aabaab"}) {
        texts.push_back(FromString(s));
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        size_t n = 1 + rng() % 40;
        uint32_t alphabet = 1 + rng() % 3;
        Bytes t(n);
        for (auto& b : t) b = static_cast<uint8_t>('a' + rng() % alphabet);
        if (i % 4 == 0) {  // a power of a short word
            size_t period = 1 + rng() % 4;
            for (size_t j = period; j < n; ++j) t[j] = t[j - period];
        }
        texts.push_back(t);
    }
    return texts;
}

TEST(ForwardBwtTest, MatchesSortedRotationsAndInverts) {
    ForwardBwt bwt;
    for (const Bytes& t : SmallTexts()) {
        const std::string name(t.begin(), t.end());
        Bytes last(t.size());
        uint32_t primary = bwt.Transform(t.data(), static_cast<uint32_t>(t.size()), last.data());
        ASSERT_EQ(last, BruteLastColumn(t)) << name;
        ASSERT_LT(primary, t.size()) << name;

        Bytes text(t.size());
        std::vector<uint32_t> vector(t.size());
        InverseTransform::Invert(text.data(), last.data(), static_cast<uint32_t>(t.size()), primary,
                                 vector.data());
        ASSERT_EQ(text, t) << name;
    }
}

TEST(ForwardBwtTest, KnownVectors) {
    struct Case {
        const char* text;
        const char* last;
        uint32_t primary;
    };
    ForwardBwt bwt;
    for (const Case& c : {Case{"banana", "nnbaaa", 3}, Case{"abracadabra", "rdarcaaaabb", 2}}) {
        Bytes t = FromString(c.text), last(t.size());
        EXPECT_EQ(bwt.Transform(t.data(), static_cast<uint32_t>(t.size()), last.data()), c.primary);
        EXPECT_EQ(last, FromString(c.last));
    }
    EXPECT_EQ(bwt.Transform(nullptr, 0, nullptr), 0u);
}

TEST(ForwardBwtTest, LeastRotationMatchesBruteForce) {
    // Beside the small texts, longer ones whose least byte is rare (tens of
    // bytes apart, or once, or only at the end), some of them periodic.
    std::vector<Bytes> texts = SmallTexts();
    std::mt19937 rng(11);
    for (int i = 0; i < 60; ++i) {
        Bytes t(50 + rng() % 250);
        for (auto& b : t) b = static_cast<uint8_t>('b' + rng() % 20);
        const uint32_t rare = 1 + rng() % 4;
        for (uint32_t r = 0; r < rare; ++r) t[rng() % t.size()] = 'a';
        if (i % 3 == 0) {
            const size_t period = 20 + rng() % 30;
            for (size_t j = period; j < t.size(); ++j) t[j] = t[j - period];
        }
        if (i % 5 == 0) t.back() = 'A';
        texts.push_back(t);
    }
    for (const Bytes& t : texts) {
        // The first start of the least rotation: a periodic text has
        // several, and the row of the text in the sorted rotations (the
        // block's primary index) depends on which one the sort starts from.
        size_t first = 0;
        for (size_t i = 1; i < t.size(); ++i) {
            if (Less(Rotation(t, i), Rotation(t, first))) first = i;
        }
        EXPECT_EQ(ForwardBwt::LeastRotation(t.data(), static_cast<uint32_t>(t.size())), first)
            << std::string(t.begin(), t.end());
    }
}

// Large inputs through the inverse: long runs and short periods are the hard
// cases for a rotation sort.
TEST(ForwardBwtTest, LargeInputsInvert) {
    std::vector<Bytes> inputs = {
        test::Repeat("x", 200000),           test::Repeat("ab", 300001),
        test::Repeat("abcabd", 250000),      test::TextBytes(kMaxBwtLength, 3),
        test::RandomBytes(kMaxBwtLength, 4), test::RecordBytes(500000, 5)};
    ForwardBwt bwt;
    for (const Bytes& t : inputs) {
        const uint32_t n = static_cast<uint32_t>(t.size());
        Bytes last(n), text(n);
        std::vector<uint32_t> vector(n);
        uint32_t primary = bwt.Transform(t.data(), n, last.data());
        InverseTransform::Invert(text.data(), last.data(), n, primary, vector.data());
        ASSERT_TRUE(text == t) << "size " << n;
    }
}

TEST(SuffixSorterTest, MatchesComparisonSort) {
    SuffixSorter sorter;
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        const int32_t n = 1 + static_cast<int32_t>(rng() % (i < 200 ? 64 : 3000));
        const uint32_t alphabet = i % 3 == 0 ? 2 : i % 3 == 1 ? 5 : 256;
        Bytes t(n);
        for (auto& b : t) b = static_cast<uint8_t>(rng() % alphabet);
        std::vector<int32_t> sa(n), induced(n), expected(n);
        sorter.Sort(t.data(), n, sa.data());
        sorter.SortInduced(t.data(), n, induced.data());
        std::iota(expected.begin(), expected.end(), 0);
        std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            return std::lexicographical_compare(t.begin() + a, t.end(), t.begin() + b, t.end());
        });
        ASSERT_EQ(sa, expected) << "n " << n << " alphabet " << alphabet;
        ASSERT_EQ(induced, expected) << "n " << n << " alphabet " << alphabet;
    }
}

// Large texts with long repeats, where the induced sorter recurses deeply;
// natively Sort may be another sorter, which makes this an independent check.
TEST(SuffixSorterTest, InducedSortMatchesOnLargeTexts) {
    Bytes periodic = test::Repeat("abaababaabaab", 300000);
    periodic[150000] = 'c';
    std::vector<Bytes> texts = {test::TextBytes(kMaxBwtLength, 17), test::Repeat("z", 100000),
                                periodic, test::RecordBytes(400000, 18)};
    // Either side of the length where Sort may change sorter, and a long
    // text of every byte value.
    texts.push_back(test::RandomBytes(300000, 21));
    for (int32_t n : {SuffixSorter::kInducedUpTo, SuffixSorter::kInducedUpTo + 1}) {
        texts.push_back(test::TextBytes(n, 19));
        texts.push_back(test::RandomBytes(n, 20));
    }
    SuffixSorter sorter;
    for (const Bytes& t : texts) {
        const int32_t n = static_cast<int32_t>(t.size());
        std::vector<int32_t> sa(n), induced(n);
        sorter.Sort(t.data(), n, sa.data());
        sorter.SortInduced(t.data(), n, induced.data());
        ASSERT_TRUE(sa == induced) << "n " << n;
        for (int32_t i = 1; i < n; ++i) {
            ASSERT_TRUE(std::lexicographical_compare(t.begin() + sa[i - 1], t.end(),
                                                     t.begin() + sa[i], t.end()))
                << "rows " << i - 1 << ", " << i;
        }
    }
}

}  // namespace
}  // namespace duv
