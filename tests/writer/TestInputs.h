/*
 * Builds byte vectors of exactly n bytes for codec tests: noise, word-like text, small binary
 * records and a repeated string. The random builders each start a fresh std::mt19937 from the
 * caller's seed and share no state, so earlier calls never change a result.
 */
#pragma once
// Inputs for the codec round trips: deterministic, built from std::mt19937.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace duv::test {

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Words drawn with a skewed distribution, with punctuation and line breaks:
// compresses like prose.
inline std::vector<uint8_t> TextBytes(size_t n, uint32_t seed) {
    static const char* const kWords[] = {
        "the",    "of",          "and",      "to",      "in",    "archive", "member", "block",
        "a",      "is",          "that",     "for",     "it",    "with",    "as",     "stream",
        "was",    "on",          "be",       "by",      "this",  "data",    "file",   "header",
        "decode", "encoder",     "rotation", "context", "table", "length",  "symbol", "range",
        "model",  "probability", "copy",     "literal", "match", "window",  "buffer", "entry"};
    constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
    std::mt19937 rng(seed);
    // Index 0 comes up with probability 0.12 and each later index 0.88 times as often as the one
    // before, so the table's order sets the word frequencies. The modulo below wraps the unbounded
    // tail.
    std::geometric_distribution<size_t> pick(0.12);
    std::string s;
    while (s.size() < n) {
        s += kWords[pick(rng) % kCount];
        uint32_t r = rng() % 20;
        s += r == 0 ? ".\n" : r == 1 ? ", " : " ";
    }
    return std::vector<uint8_t>(s.begin(), s.begin() + n);
}

// Little-endian records with small, slowly changing fields, like tables in a binary.
inline std::vector<uint8_t> RecordBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    uint32_t id = 0;
    while (v.size() < n) {
        id += 1 + rng() % 3;
        uint32_t fields[4] = {id, static_cast<uint32_t>(rng() % 16), 0x00400000u + (id << 4),
                              static_cast<uint32_t>(rng() % 1000)};
        for (uint32_t f : fields) {
            for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(f >> (8 * i)));
        }
    }
    // Whole 16-byte records overshoot: n = 20 builds 32 bytes and keeps 20.
    v.resize(n);
    return v;
}

// unit must not be empty unless n is 0, because the index is taken modulo its size. "ab" with n =
// 5 gives "ababa".
inline std::vector<uint8_t> Repeat(const std::string& unit, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(unit[i % unit.size()]);
    return v;
}

}  // namespace duv::test
