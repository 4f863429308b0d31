#pragma once
// CRC-32 of ISO-HDLC (reflected polynomial 0xEDB88320, preset and final
// inversion: the CRC zlib computes). The caller carries the running value.
#include <cstdint>

namespace duv {

class Crc32 {
  public:
    // The ways Update can run. Sliced: eight table lookups per eight bytes, on
    // any processor. Folded: carry-less multiplication of 128-bit registers
    // over 64 bytes at a time (PCLMULQDQ). WideFolded: the same on 256-bit
    // registers over 128 bytes at a time (VPCLMULQDQ). The folded paths leave
    // the last bytes (under 16) and short inputs to the sliced loop.
    enum class Path { kSliced, kFolded, kWideFolded };

    Crc32();  // builds the process-wide tables once, whichever thread comes first
    virtual ~Crc32() = default;

    // Continue crc over the bytes; Update(p, n, 0) is the CRC-32 of p[0..n).
    // Takes the widest path the processor offers.
    virtual uint32_t Update(const void* bytes, uint32_t length, uint32_t crc);
    virtual uint32_t Compute(const void* bytes, uint32_t length);
    // CRC-32 of A followed by B from crc1 = CRC(A), crc2 = CRC(B), len2 = |B|.
    // The second argument is not read.
    virtual uint32_t Combine(uint32_t crc1, uint64_t unused, uint32_t crc2, uint64_t len2);

    // Copies the bytes to destination (the ranges must not overlap) and
    // returns Update over them. Where the wide path runs, the copy is made in
    // the same pass that reads the bytes for the checksum.
    uint32_t UpdateCopy(void* destination, const void* bytes, uint32_t length, uint32_t crc);

    // Update along the path given, for tests and benchmarks; a path the
    // processor cannot run falls back to the next narrower one.
    uint32_t UpdateAlong(Path path, const void* bytes, uint32_t length, uint32_t crc);
    // The widest path built in that the processor can run: the one Update takes.
    static Path FastestPath();
};

}  // namespace duv
