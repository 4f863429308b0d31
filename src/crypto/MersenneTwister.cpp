#include "crypto/MersenneTwister.h"

#include "crypto/MersenneRefill.h"
#include "platform/CpuFeatures.h"

namespace duv {
namespace {

constexpr int32_t kN = MersenneTwister::kStateWords;
constexpr uint32_t kLcgMultiplier = 69069;

int32_t SimdAvailable() {
#ifdef DUV_MT_VECTOR
    return CpuHasSse2() ? 1 : 0;
#else
    return 0;
#endif
}

}  // namespace

MersenneTwister::MersenneTwister() : useSimd(SimdAvailable()) {
    SeedDefault();
}

void MersenneTwister::Seed(uint32_t seed) {
    // The 69069 congruential seeding: the high half of one step and the high
    // half of the next make up each state word.
    for (int32_t i = 0; i < kN; ++i) {
        uint32_t high = seed & 0xFFFF0000u;
        seed = kLcgMultiplier * seed + 1;
        state[i] = high | (seed >> 16);
        seed = kLcgMultiplier * seed + 1;
    }
    Refill();
}

void MersenneTwister::SeedArray(const uint32_t* words, int32_t count) {
    if (count < 1) return;  // nothing to repeat: the generator stays as it is
    for (int32_t i = 0, j = 0; i < kN; ++i, j = (j + 1 == count) ? 0 : j + 1) state[i] = words[j];
    Refill();
}

void MersenneTwister::SetUseSimd(int32_t flag) {
    useSimd = (flag && SimdAvailable()) ? 1 : 0;
}

void MersenneTwister::Refill() {
#ifdef DUV_MT_VECTOR
    if (useSimd) {
        // Chosen once per process: the processor does not change.
        static void (*const wide)(uint32_t*, uint32_t*) = CpuHasAvx2() ? RefillAvx2 : RefillSse2;
        wide(state, output);
        index = 0;
        return;
    }
#endif
    RefillPlain(state, output);
    index = 0;
}

}  // namespace duv
