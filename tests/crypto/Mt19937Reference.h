#pragma once
// Independent references for the generator tests: the 69069 seeding written
// out plainly and a standard-library MT19937 loaded with a given state.
#include <array>
#include <cstdint>
#include <random>
#include <sstream>

namespace duv::test {

using MtState = std::array<uint32_t, 624>;

// The 69069 congruential seeding of the early MT19937 code (sgenrand).
inline MtState SeedBy69069(uint32_t seed) {
    MtState state{};
    for (uint32_t& word : state) {
        word = seed & 0xFFFF0000u;
        seed = 69069u * seed + 1u;
        word |= (seed & 0xFFFF0000u) >> 16;
        seed = 69069u * seed + 1u;
    }
    return state;
}

// A std::mt19937 whose next output is the first one twisted from `state`.
// The textual form is the 624 state words; libstdc++ also reads the position
// that follows them, and 624 there means "twist before the next output".
inline std::mt19937 LoadedMt19937(const MtState& state) {
    std::stringstream text;
    for (uint32_t word : state) text << word << ' ';
    text << state.size();
    std::mt19937 engine;
    text >> engine;
    return engine;
}

}  // namespace duv::test
