// Processor feature tests through the CPUID instruction. Older 32-bit
// processors lack CPUID altogether; they are recognised by the ID flag (bit 21
// of EFLAGS), which only a processor with CPUID lets software toggle.
#include <cstdint>

#include "platform/Win32.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace duv {
namespace {

#if defined(__i386__)
bool HasCpuidInstruction() {
    constexpr uint32_t kIdFlag = 1u << 21;
    uint32_t before = 0;
    uint32_t after = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl %2, %0\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "popfl"
        : "=&r"(after), "=&r"(before)
        : "ir"(kIdFlag)
        : "cc");
    return ((before ^ after) & kIdFlag) != 0;
}
#elif defined(__x86_64__)
bool HasCpuidInstruction() {
    return true;
}  // every x86-64 processor has it
#endif

// EDX of leaf 1, or 0 when the processor has no CPUID or no leaf 1.
uint32_t FeatureBits() {
#if defined(__i386__) || defined(__x86_64__)
    if (!HasCpuidInstruction()) return 0;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    if (eax == 0) return 0;
    __cpuid(1, eax, ebx, ecx, edx);
    return edx;
#else
    return 0;
#endif
}

int32_t HasFeature(uint32_t bit) {
    return (FeatureBits() >> bit) & 1;
}

}  // namespace

int32_t CpuHasMmx() {
    return HasFeature(23);
}

int32_t CpuHasSse2() {
    return HasFeature(26);
}

}  // namespace duv
