#pragma once
// The refill forms of MersenneTwister: each twists the 624 state words (word
// 624 is the sentinel, set to the new word 0 so the last step needs no
// wrap-around) and tempers them into the 624-word output block. All give the
// same words bit for bit; the vector forms exist only for speed.
#include <cstdint>

namespace duv {

#if defined(__x86_64__) || defined(__i386__)
#define DUV_MT_VECTOR 1  // the SSE2 and AVX2 forms are built in
#endif

void RefillPlain(uint32_t* state, uint32_t* output);
#ifdef DUV_MT_VECTOR
// Four words per step; only where CpuHasSse2() is 1.
void RefillSse2(uint32_t* state, uint32_t* output);
// Eight words per step; only where CpuHasAvx2() is 1.
void RefillAvx2(uint32_t* state, uint32_t* output);
#endif

}  // namespace duv
