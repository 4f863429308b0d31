// Processor feature tests through the CPUID instruction. Older 32-bit
// processors lack CPUID altogether; they are recognised by the ID flag (bit 21
// of EFLAGS), which only a processor with CPUID lets software toggle.
//
// The answers are read once per process into a function-local static: its
// initialisation is thread-safe and happens on the first call, so it is ready
// even for a static object of the module that asks during load, whatever
// order the module's translation units are initialised in.
#include "platform/CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace duv {
namespace {

struct FeatureSet {
    int32_t mmx = 0;
    int32_t sse2 = 0;
    int32_t pclmul = 0;
    int32_t avx2 = 0;
    int32_t vpclmul = 0;
};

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

#if defined(__i386__) || defined(__x86_64__)
int32_t Bit(uint32_t word, int bit) {
    return int32_t((word >> bit) & 1);
}

// XCR0, the register state the operating system saves on a context switch;
// readable only where leaf 1 reports OSXSAVE.
uint64_t EnabledRegisterState() {
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t{high} << 32) | low;
}

FeatureSet Detect() {
    FeatureSet f;
    if (!HasCpuidInstruction()) return f;
    unsigned maxLeaf = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, maxLeaf, ebx, ecx, edx);
    if (maxLeaf == 0) return f;
    unsigned eax = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    f.mmx = Bit(edx, 23);
    f.sse2 = Bit(edx, 26);
    f.pclmul = f.sse2 & Bit(ecx, 1);
    // AVX2 needs the processor (leaf 7) and the operating system (XMM and
    // YMM state, XCR0 bits 1 and 2) to agree.
    constexpr uint64_t kSseAndAvxState = 0x6;
    const bool osSavesYmm = Bit(ecx, 27) && Bit(ecx, 28) &&
                            (EnabledRegisterState() & kSseAndAvxState) == kSseAndAvxState;
    if (osSavesYmm && maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.avx2 = Bit(ebx, 5);
        f.vpclmul = f.avx2 & f.pclmul & Bit(ecx, 10);
    }
    return f;
}
#else
FeatureSet Detect() {
    return {};
}
#endif

const FeatureSet& Features() {
    static const FeatureSet features = Detect();
    return features;
}

}  // namespace

int32_t CpuHasMmx() {
    return Features().mmx;
}

int32_t CpuHasSse2() {
    return Features().sse2;
}

int32_t CpuHasPclmul() {
    return Features().pclmul;
}

int32_t CpuHasAvx2() {
    return Features().avx2;
}

int32_t CpuHasVpclmul() {
    return Features().vpclmul;
}

}  // namespace duv
