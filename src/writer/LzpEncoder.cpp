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
    const auto literal = [&] {
        literals[count++] = data[pos];
        ++run;
        table[ctx] = static_cast<int32_t>(pos);
        ctx = ((ctx << 8) | data[pos]) & 0xFFFF;
        ++pos;
    };
    // Up to the last start a match fits after (n >= minMatch here).
    for (const uint32_t lastStart = n - minMatch; pos <= lastStart;) {
        const int32_t src = table[ctx];
        // A match needs its first eight bytes and its last byte to agree.
        // Both are tested before one branch: the last byte alone agrees often
        // by chance (a space, an 'e'), and a branch on it alone mispredicts.
        // The corpus tars' 1 MiB blocks go through 1.05-1.17x as fast
        // (medians of 5: binaries 1.17x, text 1.06x). An unseen context
        // compares the block's start instead and joins the same branch, and
        // the last bytes, where no match fits, go through a loop of their
        // own without the test: the corpus folders' 1 MiB blocks
        // (encoder_bench's BM_CorpusLzp, medians of 3 interleaved runs) 1.13x
        // as fast on audio and binaries, 1.07x on Shift-JIS, 1.05x on text,
        // images unchanged.
        const uint32_t from = src < 0 ? 0 : static_cast<uint32_t>(src);
        if ((src >= 0) & (LittleEndian::Load64(data + from) == LittleEndian::Load64(data + pos)) &
            (data[from + minMatch - 1] == data[pos + minMatch - 1])) {
            const uint32_t len = MatchLength(data, from, pos, n);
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
        literal();
    }
    while (pos < n) literal();
    // The block ends after a match, or after this last run of literals.
    if (run > 0) coder.EncodeLength(runModel, kLengthPositions, kLzpLengthShift, run);
    coder.Finish();
    Forget(data, n);
    return count;
}

}  // namespace duv
