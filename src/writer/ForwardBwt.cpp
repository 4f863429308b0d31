#include "writer/ForwardBwt.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "stream/LittleEndian.h"

namespace duv {

uint32_t ForwardBwt::LeastRotation(const uint8_t* text, uint32_t n) {
    if (n <= 1) return 0;
    // The least rotation starts with the text's least byte, so a candidate
    // moves on to that byte's next occurrence instead of one start at a time:
    // a start on any other byte loses to every start on the least one. The
    // least rotations of the corpus folders' 1 MiB blocks (encoder_bench's
    // BM_CorpusLeastRotation, medians of 3 interleaved runs) are found 1.74x
    // as fast on text, 2.14x on Shift-JIS, 1.45x on images, 1.02x on audio,
    // 0.93x on binaries, where the least byte (0) is everywhere.
    const uint8_t least = *std::min_element(text, text + n);
    const auto next = [text, n, least](uint32_t from) -> uint32_t {
        // Sixteen bytes inline first, eight at a time: where the least byte
        // is common (audio, binaries) the call costs more than the search.
        // The lowest zero byte of x is exact in the mask below (a borrow
        // only reaches bytes above it).
        for (int word = 0; word < 2 && from + 8 <= n; ++word, from += 8) {
            const uint64_t x = LittleEndian::Load64(text + from) ^ (least * 0x0101010101010101ull);
            const uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
            if (zero != 0) return from + uint32_t(std::countr_zero(zero)) / 8;
        }
        if (from >= n) return n;
        const void* hit = std::memchr(text + from, least, n - from);
        return hit == nullptr ? n : static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - text);
    };
    // Two candidate starts i < j (or j < i) and the length k they agree on; a
    // mismatch rules out the larger candidate and the k starts after it. Every
    // start passed over is larger than some other, so the first start of the
    // least rotation (a periodic text has several) is the one found.
    uint32_t i = next(0), j = next(i + 1), k = 0;
    while (i < n && j < n && k < n) {
        uint32_t a = i + k < n ? i + k : i + k - n;
        uint32_t b = j + k < n ? j + k : j + k - n;
        if (text[a] == text[b]) {
            ++k;
            // Long agreements (repeated lines, runs) are followed eight
            // bytes at a time while neither side wraps: the least rotations
            // of the corpus tars' 1 MiB blocks are found 1.36x as fast on
            // audio, 1.23x on binaries, 1.04x on text and Shift-JIS (best of
            // 15), images unchanged.
            for (a = i + k, b = j + k; a + 8 <= n && b + 8 <= n && k + 8 <= n; a += 8, b += 8) {
                const uint64_t differ =
                    LittleEndian::Load64(text + a) ^ LittleEndian::Load64(text + b);
                if (differ != 0) {
                    k += uint32_t(std::countr_zero(differ)) / 8;
                    break;
                }
                k += 8;
            }
            continue;
        }
        if (text[a] > text[b]) {
            i = next(i + k + 1);
        } else {
            j = next(j + k + 1);
        }
        if (i == j) j = next(j + 1);
        k = 0;
    }
    return std::min(i, j);
}

uint32_t ForwardBwt::Transform(const uint8_t* text, uint32_t n, uint8_t* lastColumn) {
    if (n == 0) return 0;
    const uint32_t shift = LeastRotation(text, n);
    if (rotated.size() < n) {
        rotated.resize(n);
        suffixes.resize(n);
    }
    std::copy(text + shift, text + n, rotated.begin());
    std::copy(text, text + shift, rotated.begin() + (n - shift));
    sorter.Sort(rotated.data(), static_cast<int32_t>(n), suffixes.data());

    const uint32_t original = shift == 0 ? 0 : n - shift;  // where the text starts in `rotated`
    uint32_t primaryIndex = 0;
    for (uint32_t row = 0; row < n; ++row) {
        const uint32_t q = static_cast<uint32_t>(suffixes[row]);
        lastColumn[row] = rotated[q == 0 ? n - 1 : q - 1];
        if (q == original) primaryIndex = row;
    }
    return primaryIndex;
}

}  // namespace duv
