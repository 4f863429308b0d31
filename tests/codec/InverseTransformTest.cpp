#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "codec/InverseTransform.h"
#include "support/TestInputs.h"

namespace duv {
namespace {

// Forward transform by sorting every rotation outright: slow, and obviously right.
struct Transformed {
    std::string lastColumn;
    uint32_t primaryIndex = 0;
};

Transformed NaiveTransform(const std::string& text) {
    size_t n = text.size();
    std::vector<size_t> rows(n);
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < n; ++k) {
            char ca = text[(a + k) % n], cb = text[(b + k) % n];
            if (ca != cb) return static_cast<uint8_t>(ca) < static_cast<uint8_t>(cb);
        }
        return false;
    });
    Transformed t;
    for (size_t r = 0; r < n; ++r) {
        t.lastColumn += text[(rows[r] + n - 1) % n];
        if (rows[r] == 0) t.primaryIndex = static_cast<uint32_t>(r);
    }
    return t;
}

// Inverts along one chain of rows, or (with chained set) along several,
// using a copy of the last column as scratch; with counted set, the column's
// byte counts are handed in.
std::string Invert(const std::string& last, uint32_t primaryIndex, bool chained = false,
                   bool counted = false) {
    std::vector<uint32_t> vector(last.size() + 1, 0xDEADBEEF);
    std::string out(last.size(), '\0');
    std::string scratch = last;
    uint32_t counts[256] = {};
    for (char c : last) ++counts[static_cast<uint8_t>(c)];
    InverseTransform::Invert(
        reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(last.data()),
        static_cast<uint32_t>(last.size()), primaryIndex, vector.data(),
        chained ? reinterpret_cast<uint8_t*>(scratch.data()) : nullptr, counted ? counts : nullptr);
    return out;
}

TEST(InverseTransform, KnownVectors) {
    EXPECT_EQ(Invert("nnbaaa", 3), "banana");
    EXPECT_EQ(Invert("rdarcaaaabb", 2), "abracadabra");
    EXPECT_EQ(Invert("x", 0), "x");
}

TEST(InverseTransform, EmptyInputTouchesNothing) {
    InverseTransform::Invert(nullptr, nullptr, 0, 0xFFFFFFFF, nullptr);
}

TEST(InverseTransform, InvertsTheNaiveTransform) {
    test::TestRandom gen(4357);
    std::vector<std::string> texts = {"banana",
                                      "abracadabra",
                                      "mississippi",
                                      std::string(300, 'a'),
                                      "abababababab",
                                      "abcabcabcabcab",
                                      std::string("\0\xff\0\xff\x80", 5),
                                      "the quick brown fox jumps over"};
    std::string random(2000, '\0');
    for (char& c : random) c = static_cast<char>(gen());
    texts.push_back(random);
    std::string few(3000, '\0');
    for (char& c : few) c = static_cast<char>('a' + gen() % 3);
    texts.push_back(few);
    for (const std::string& text : texts) {
        Transformed t = NaiveTransform(text);
        EXPECT_EQ(Invert(t.lastColumn, t.primaryIndex), text) << text.substr(0, 20);
    }
}

// Texts long enough to be followed along several chains at once.
TEST(InverseTransform, ChainedInversionOfLongTexts) {
    test::TestRandom gen(11);
    for (uint32_t alphabet : {2u, 4u, 26u, 256u}) {
        for (uint32_t n : {4096u, 5003u, 65536u, 65537u, 100003u}) {
            std::string text(n, '\0');
            for (char& c : text) c = static_cast<char>('a' + gen() % alphabet);
            Transformed t = NaiveTransform(text);
            ASSERT_EQ(Invert(t.lastColumn, t.primaryIndex, true), text) << alphabet << " " << n;
        }
    }
}

// Any byte string is walked the same way along one chain or several, whatever
// the row it starts from, also where the rows form many cycles (as for a
// periodic text) or the start row is one the chains would start from too.
TEST(InverseTransform, ChainedWalkEqualsSingleWalk) {
    test::TestRandom gen(12);
    for (uint32_t n : {4096u, 4111u, 80000u}) {
        std::vector<std::string> columns;
        std::string random(n, '\0');
        for (char& c : random) c = static_cast<char>(gen());
        columns.push_back(random);
        std::string periodic;
        for (char c : std::string("bca")) periodic += std::string(n / 4, c);
        periodic += std::string(n - periodic.size(), 'd');
        columns.push_back(periodic);
        columns.push_back(std::string(n, 'z'));
        for (const std::string& last : columns) {
            for (uint32_t primary : {0u, 1u, n / 8, n / 8 + 1, 3 * (n / 8), 7 * (n / 8), n - 1}) {
                ASSERT_EQ(Invert(last, primary, true), Invert(last, primary))
                    << n << " " << primary;
                ASSERT_EQ(Invert(last, primary, true, true), Invert(last, primary))
                    << n << " " << primary;
            }
        }
    }
}

}  // namespace
}  // namespace duv
