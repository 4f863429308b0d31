#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "codec/InverseTransform.h"
#include "codec/TestRandom.h"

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

std::string Invert(const std::string& last, uint32_t primaryIndex) {
    std::vector<uint32_t> vector(last.size() + 1, 0xDEADBEEF);
    std::string out(last.size(), '\0');
    InverseTransform::Invert(reinterpret_cast<uint8_t*>(out.data()),
                             reinterpret_cast<const uint8_t*>(last.data()),
                             static_cast<uint32_t>(last.size()), primaryIndex, vector.data());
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

}  // namespace
}  // namespace duv
