#pragma once
// CRC-32 of ISO-HDLC (reflected polynomial 0xEDB88320, preset and final
// inversion: the CRC zlib computes). The caller carries the running value.
#include <cstdint>

namespace duv {

class Crc32 {
public:
    Crc32();  // builds the process-wide tables on first construction
    virtual ~Crc32() = default;

    // Continue crc over the bytes; Update(p, n, 0) is the CRC-32 of p[0..n).
    virtual uint32_t Update(const void* bytes, uint32_t length, uint32_t crc);
    virtual uint32_t Compute(const void* bytes, uint32_t length);
    // CRC-32 of A followed by B from crc1 = CRC(A), crc2 = CRC(B), len2 = |B|.
    // The second argument is not read.
    virtual uint32_t Combine(uint32_t crc1, uint64_t unused, uint32_t crc2, uint64_t len2);
};

}  // namespace duv
