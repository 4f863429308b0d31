#include "writer/LzpEncoder.h"

#include <algorithm>
#include <cstring>

#include "stream/LittleEndian.h"
#include "writer/RangeEncoder.h"

namespace duv {
namespace {

// Length of the common run of data[src..] and data[pos..] (src < pos) within
// data[0..n); the runs may overlap, as the decoder's forward copy allows.
uint32_t MatchLength(const uint8_t* data, uint32_t src, uint32_t pos, uint32_t n) {
    uint32_t len = 0;
    while (pos + len + 8 <= n) {
        uint64_t a, b;
        std::memcpy(&a, data + src + len, 8);
        std::memcpy(&b, data + pos + len, 8);
        if (a != b) {
            while (data[src + len] == data[pos + len]) ++len;
            return len;
        }
        len += 8;
    }
    while (pos + len < n && data[src + len] == data[pos + len]) ++len;
    return len;
}

}  // namespace

// The table is made with the first block that can hold a match: an encoder
// that only ever gets short blocks, or none (a worker of a small archive),
// never fills a quarter mebibyte.
LzpEncoder::LzpEncoder(uint32_t minMatch) : minMatch(std::max(minMatch, kLzpMinMatch)) {}

// Clears the entries a block set, so that every block starts from a table of
// unseen contexts: the contexts the block ran through, found again from its
// bytes, when that is less work than clearing all of them.
void LzpEncoder::Forget(const uint8_t* data, uint32_t n) {
    if (n >= kLzpTableEntries / 4) {
        std::fill(table.begin(), table.end(), -1);
        return;
    }
    uint32_t ctx = 0;
    for (uint32_t pos = 0; pos < n; ++pos) {
        table[ctx] = -1;
        ctx = ((ctx << 8) | data[pos]) & 0xFFFF;
    }
}

void LzpEncoder::SetMinMatch(uint32_t value) {
    minMatch = std::max(value, kLzpMinMatch);
}

uint32_t LzpEncoder::Encode(const uint8_t* data, uint32_t n, uint8_t* literals,
                            std::vector<uint8_t>& out) {
    Probability runModel[kLengthPositions], matchModel[kLengthPositions];
    std::fill_n(runModel, kLengthPositions, kProbabilityInit);
    std::fill_n(matchModel, kLengthPositions, kProbabilityInit);
    RangeEncoder coder(&out);
    if (n < minMatch) {
        // No match fits: the loop below would send every byte as one literal run.
        std::copy(data, data + n, literals);
        if (n > 0) coder.EncodeLength(runModel, kLengthPositions, kLzpLengthShift, n);
        coder.Finish();
        return n;
    }

    if (table.empty()) table.assign(kLzpTableEntries, -1);
    uint32_t ctx = 0, pos = 0, count = 0, run = 0;
    while (pos < n) {
        const int32_t src = table[ctx];
        // A match needs its first eight bytes and its last byte to agree.
        // Both are tested before one branch: the last byte alone agrees often
        // by chance (a space, an 'e'), and a branch on it alone mispredicts.
        // The corpus tars' 1 MiB blocks go through 1.05-1.17x as fast
        // (medians of 5: binaries 1.17x, text 1.06x).
        if (src >= 0 && n - pos >= minMatch &&
            ((LittleEndian::Load64(data + src) == LittleEndian::Load64(data + pos)) &
             (data[src + minMatch - 1] == data[pos + minMatch - 1]))) {
            const uint32_t len = MatchLength(data, static_cast<uint32_t>(src), pos, n);
            if (len >= minMatch) {
                coder.EncodeLength(runModel, kLengthPositions, kLzpLengthShift, run);
                coder.EncodeLength(matchModel, kLengthPositions, kLzpLengthShift,
                                   len - kLzpMinMatch);
                run = 0;
                for (const uint32_t end = pos + len; pos < end; ++pos) {
                    table[ctx] = static_cast<int32_t>(pos);
                    ctx = ((ctx << 8) | data[pos]) & 0xFFFF;
                }
                continue;
            }
        }
        literals[count++] = data[pos];
        ++run;
        table[ctx] = static_cast<int32_t>(pos);
        ctx = ((ctx << 8) | data[pos]) & 0xFFFF;
        ++pos;
    }
    // The block ends after a match, or after this last run of literals.
    if (run > 0) coder.EncodeLength(runModel, kLengthPositions, kLzpLengthShift, run);
    coder.Finish();
    Forget(data, n);
    return count;
}

}  // namespace duv
