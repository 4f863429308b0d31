#pragma once
// MT19937 with the 69069 seeding of the early reference code. Each refill
// twists and tempers all 624 words into an output block that Next hands out.
#include <cstdint>

namespace duv {

constexpr uint32_t kDefaultSeed = 4357;

class MersenneTwister {
public:
    static constexpr int32_t kStateWords = 624;

    MersenneTwister();
    virtual ~MersenneTwister() = default;
    MersenneTwister(const MersenneTwister&) = default;
    MersenneTwister& operator=(const MersenneTwister&) = default;

    void Seed(uint32_t seed);
    // Takes words[i mod count] as state word i; a count below 1 changes nothing.
    void SeedArray(const uint32_t* words, int32_t count);
    void SeedDefault() { Seed(kDefaultSeed); }
    uint32_t Next() {
        if (index >= kStateWords) Refill();
        return output[index++];
    }
    // The next eight outputs, exactly as eight Next calls give them, with one
    // index update when they lie in the current block.
    void NextEight(uint32_t* out) {
        if (index <= kStateWords - 8) {
            for (int32_t i = 0; i < 8; ++i) out[i] = output[index + i];
            index += 8;
            return;
        }
        for (int32_t i = 0; i < 8; ++i) out[i] = Next();
    }

    // Selects the refill form (tests compare the two); 1 takes effect only where
    // the SSE2 refill is built in and the processor has SSE2.
    void SetUseSimd(int32_t flag);
    int32_t UsesSimd() const { return useSimd; }

private:
    void Refill();
    void RefillPlain();
    void RefillSimd();

    uint32_t state[kStateWords + 1];  // word 624: sentinel, the new word 0
    uint32_t output[kStateWords];
    int32_t index = 0;
    int32_t useSimd = 0;
};

}  // namespace duv
