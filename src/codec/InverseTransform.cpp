#include "codec/InverseTransform.h"

namespace duv {

void InverseTransform::Invert(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t primaryIndex,
                              uint32_t* vector) {
    if (n == 0) return;

    // Byte counts, spread over four tables so runs of one value (common in a
    // transformed text) do not serialise on a single counter.
    uint32_t counts[4][256] = {};
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[0][src[i]];
        ++counts[1][src[i + 1]];
        ++counts[2][src[i + 2]];
        ++counts[3][src[i + 3]];
    }
    for (; i < n; ++i) ++counts[0][src[i]];

    // Row of the first rotation that starts with each value: the bytes below it.
    uint32_t next[256];
    uint32_t sum = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        next[c] = sum;
        sum += counts[0][c] + counts[1][c] + counts[2][c] + counts[3][c];
    }

    // The rotations that end with a given byte keep their order when sorted by
    // that byte, so the k-th c in the last column is row next[c] + k of the
    // rotations one byte later. Each entry holds that row's successor index
    // with the text byte beside it, so rebuilding the text costs one dependent
    // load per byte (n <= 2^24 fits beside the byte).
    for (i = 0; i < n; ++i) vector[next[src[i]]++] = (i << 8) | src[i];

    uint32_t p = primaryIndex;
    for (i = 0; i < n; ++i) {
        uint32_t entry = vector[p];
        dst[i] = static_cast<uint8_t>(entry);
        p = entry >> 8;
    }
}

}  // namespace duv
