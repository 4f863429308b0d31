#pragma once
// Processor feature tests. Each reads CPUID once per process (the first call
// from any thread) and answers every later call from the cached result; where
// there is no x86 processor every test answers 0.
#include <cstdint>

namespace duv {
// 1 when the processor has CPUID, a non-zero highest leaf and MMX (leaf 1,
// EDX bit 23).
int32_t CpuHasMmx();
// 1 when the processor has SSE2 (leaf 1, EDX bit 26): the generator's wide refill.
int32_t CpuHasSse2();
// 1 when the processor has SSE2 and carry-less multiplication (leaf 1, ECX
// bit 1, PCLMULQDQ): the folding CRC-32.
int32_t CpuHasPclmul();
// 1 when the processor has AVX2 (leaf 7, EBX bit 5) and the operating system
// saves the 256-bit registers (OSXSAVE, and XCR0 enabling the SSE and AVX
// state): the 256-bit generator refill and key stream.
int32_t CpuHasAvx2();
// 1 when the processor has AVX2 (as above) and carry-less multiplication of
// 256-bit registers (leaf 7, ECX bit 10, VPCLMULQDQ): the wide folding CRC-32.
int32_t CpuHasVpclmul();
}  // namespace duv
