#include <gtest/gtest.h>

#include "platform/Win32.h"

namespace duv {
namespace {

// The compiler's own processor model is an independent reading of CPUID.
TEST(CpuFeatures, AgreeWithTheCompilersProcessorModel) {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(CpuHasMmx(), __builtin_cpu_supports("mmx") ? 1 : 0);
    EXPECT_EQ(CpuHasSse2(), __builtin_cpu_supports("sse2") ? 1 : 0);
    EXPECT_EQ(CpuHasPclmul(), __builtin_cpu_supports("pclmul") ? 1 : 0);
    // The compiler's model also asks the operating system about the YMM state.
    EXPECT_EQ(CpuHasAvx2(), __builtin_cpu_supports("avx2") ? 1 : 0);
    EXPECT_EQ(CpuHasVpclmul(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                                       __builtin_cpu_supports("vpclmulqdq")
                                   ? 1
                                   : 0);
#else
    EXPECT_EQ(CpuHasMmx(), 0);
    EXPECT_EQ(CpuHasSse2(), 0);
    EXPECT_EQ(CpuHasPclmul(), 0);
    EXPECT_EQ(CpuHasAvx2(), 0);
    EXPECT_EQ(CpuHasVpclmul(), 0);
#endif
}

#if defined(__x86_64__)
TEST(CpuFeatures, EveryX8664ProcessorHasMmxAndSse2) {
    EXPECT_EQ(CpuHasMmx(), 1);
    EXPECT_EQ(CpuHasSse2(), 1);
}
#endif

}  // namespace
}  // namespace duv
