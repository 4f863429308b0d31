#pragma once
// CRC-32 of ISO-HDLC (reflected polynomial 0xEDB88320, preset and final
// inversion: the CRC zlib computes). The caller carries the running value.
#include <cstdint>

namespace duv {

class Crc32 {
public:
    // The two ways Update can run. Sliced: eight table lookups per eight
    // bytes, on any processor. Folded: carry-less multiplication over 64 bytes
    // at a time where the processor has it, the sliced loop for the tail.
    enum class Path { kSliced, kFolded };

    Crc32();  // builds the process-wide tables once, whichever thread comes first
    virtual ~Crc32() = default;

    // Continue crc over the bytes; Update(p, n, 0) is the CRC-32 of p[0..n).
    // Takes the folded path where the processor offers it.
    virtual uint32_t Update(const void* bytes, uint32_t length, uint32_t crc);
    virtual uint32_t Compute(const void* bytes, uint32_t length);
    // CRC-32 of A followed by B from crc1 = CRC(A), crc2 = CRC(B), len2 = |B|.
    // The second argument is not read.
    virtual uint32_t Combine(uint32_t crc1, uint64_t unused, uint32_t crc2, uint64_t len2);

    // Update along the path given, for tests and benchmarks; kFolded falls
    // back to kSliced where FoldingAvailable() is false.
    uint32_t UpdateAlong(Path path, const void* bytes, uint32_t length, uint32_t crc);
    // Whether the folded path is built in and the processor can run it.
    static bool FoldingAvailable();
};

}  // namespace duv
