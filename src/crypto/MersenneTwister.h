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

    // The outputs of the current block not yet handed out, refilling first
    // when it is used up: *outputs points at the next one and the count is
    // returned. Advance(k) then hands out the first k of them, k at most that
    // count; together they are k Next calls.
    int32_t Pending(const uint32_t** outputs) {
        if (index >= kStateWords) Refill();
        *outputs = output + index;
        return kStateWords - index;
    }
    void Advance(int32_t k) { index += k; }

    // Selects the refill form (tests compare them); 1 takes effect only where
    // the vector refill is built in and the processor has SSE2. The vector
    // refill is eight words wide where the processor has AVX2, else four.
    void SetUseSimd(int32_t flag);
    int32_t UsesSimd() const { return useSimd; }

  private:
    void Refill();

    uint32_t state[kStateWords + 1];  // word 624: sentinel, the new word 0
    uint32_t output[kStateWords];
    int32_t index = 0;
    int32_t useSimd = 0;
};

}  // namespace duv
