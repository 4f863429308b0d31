#pragma once
// std::mt19937 yielding uint32_t (its result type is wider on some targets).
#include <cstdint>
#include <random>

namespace duv::test {

struct TestRandom {
    explicit TestRandom(uint32_t seed) : engine(seed) {}
    uint32_t operator()() { return static_cast<uint32_t>(engine()); }
    std::mt19937 engine;
};

}  // namespace duv::test
