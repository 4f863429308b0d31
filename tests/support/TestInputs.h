#pragma once
// The suites' test inputs, one generator for all: deterministic bytes drawn
// from std::mt19937 (the same on every system and compiler, since only the
// engine's own output is used, never a distribution of the library's), as
// random bytes, prose-like text, binary records or a repeated unit.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace duv::test {

// std::mt19937 yielding uint32_t (its result type is wider on some targets).
struct TestRandom {
    explicit TestRandom(uint32_t seed) : engine(seed) {}
    uint32_t operator()() { return static_cast<uint32_t>(engine()); }
    std::mt19937 engine;
};

// Bytes that do not compress.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    TestRandom gen(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

// Words of skewed frequency with punctuation and line breaks: compresses like
// prose.
inline std::vector<uint8_t> TextBytes(size_t n, uint32_t seed) {
    static const char* const kWords[] = {
        "the",    "of",     "and",      "to",      "in",    "archive", "member", "block",
        "a",      "is",     "that",     "for",     "it",    "with",    "as",     "stream",
        "was",    "on",     "be",       "by",      "this",  "data",    "file",   "header",
        "decode", "sorted", "rotation", "context", "table", "length",  "symbol", "range"};
    TestRandom gen(seed);
    std::string s;
    while (s.size() < n) {
        uint32_t r = gen();
        // The lowest set bit picks a word: word k comes with probability 2^-(k+1).
        uint32_t k = 0;
        while (k < 31 && ((r >> k) & 1) == 0) ++k;
        s += kWords[(k + (gen() % 3 == 0 ? gen() % 32 : 0)) % 32];
        uint32_t p = gen() % 20;
        s += p == 0 ? ".\n" : p == 1 ? ", " : " ";
    }
    return std::vector<uint8_t>(s.begin(), s.begin() + n);
}

// Little-endian records with small, slowly changing fields, like tables in a
// binary.
inline std::vector<uint8_t> RecordBytes(size_t n, uint32_t seed) {
    TestRandom gen(seed);
    std::vector<uint8_t> v;
    uint32_t id = 0;
    while (v.size() < n) {
        id += 1 + gen() % 3;
        const uint32_t fields[4] = {id, gen() % 16, 0x00400000u + (id << 4), gen() % 1000};
        for (uint32_t f : fields) {
            for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(f >> (8 * i)));
        }
    }
    v.resize(n);
    return v;
}

inline std::vector<uint8_t> Repeat(const std::string& unit, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(unit[i % unit.size()]);
    return v;
}

}  // namespace duv::test
