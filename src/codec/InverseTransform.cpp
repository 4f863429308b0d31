#include "codec/InverseTransform.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace duv {
namespace {

// Vector entry: index of the next row (20 bits) << 8 | text byte, plus a flag
// on the entries that lead into a row where a chain starts.
constexpr uint32_t kIndexMask = 0xFFFFF;
constexpr uint32_t kStartFlag = 1u << 31;

// Following the rows one by one costs a dependent load from a 4 MiB vector per
// byte. Long texts are followed along kChains chains at once instead, each
// from its own start row, so their loads overlap; every chain stops where
// another one started, and the pieces are put in text order afterwards.
// Twelve chains keep more loads in flight than eight: blocks decode
// 1.02-1.06x as fast in bench_codec on every folder (sixteen: 1.02-1.04x).
// Short texts gain too, though their vector sits in the nearer caches:
// chained from 4 KiB instead of 64 KiB, `gca test -j 1` of the folders of
// small members takes 1-3% less processor time (Shift-JIS 0.146 -> 0.142 s,
// text 0.159 -> 0.157 s, binaries 0.231 -> 0.228 s, medians of 15 runs).
constexpr uint32_t kChains = 12;
constexpr uint32_t kMinChainedLength = 1u << 12;

uint32_t NextRow(uint32_t entry) {
    return (entry >> 8) & kIndexMask;
}

// The text from row p on, one row after the other.
uint32_t Follow(uint8_t* dst, uint32_t count, uint32_t p, const uint32_t* vector) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = vector[p];
        dst[i] = static_cast<uint8_t>(entry);
        p = NextRow(entry);
    }
    return p;
}

// The vector entries of src[from, to), rows that start no chain. Runs of
// one byte, common in a transformed text, make each entry's row wait for the
// one before through the count in memory; four bytes at a time, a byte's row
// is its count plus the bytes equal to it earlier in the group, so the
// counts are read once per group and a run waits once per four bytes.
// `gca test -j 1` takes 1.0-1.3% less processor time (text 143.0 -> 141.1
// ms, Shift-JIS 128.6 -> 127.2 ms, binaries 208.0 -> 205.4 ms, audio within
// 0.4%; medians of 7 interleaved runs).
void Scatter(uint32_t* vector, uint32_t* next, const uint8_t* src, uint32_t from, uint32_t to) {
    uint32_t i = from;
    for (; i + 4 <= to; i += 4) {
        uint32_t c0 = src[i], c1 = src[i + 1], c2 = src[i + 2], c3 = src[i + 3];
        uint32_t p0 = next[c0], p1 = next[c1], p2 = next[c2], p3 = next[c3];
        p1 += c1 == c0;
        p2 += (c2 == c0) + (c2 == c1);
        p3 += (c3 == c0) + (c3 == c1) + (c3 == c2);
        vector[p0] = (i << 8) | c0;
        vector[p1] = ((i + 1) << 8) | c1;
        vector[p2] = ((i + 2) << 8) | c2;
        vector[p3] = ((i + 3) << 8) | c3;
        // Of equal bytes the last store, the latest one's, stands.
        next[c0] = p0 + 1;
        next[c1] = p1 + 1;
        next[c2] = p2 + 1;
        next[c3] = p3 + 1;
    }
    for (; i < to; ++i) vector[next[src[i]]++] = (i << 8) | src[i];
}

// A chain writes its piece of the text into up to two fragments of scratch:
// its own slice, then the unused end of the slice of a chain that finished.
struct Chain {
    uint32_t row = 0;  // where it started
    uint32_t p = 0;    // where it is
    uint32_t offset[2] = {0, 0};
    uint32_t length[2] = {0, 0};
    bool complete = false;  // met a start row: the piece ends there
    uint32_t end = 0;       // that start row
};

// Follows every chain in `active` one row per step from `step` on, writing
// fragment f, until each has met a start row or filled its fragment of
// `room[k]` bytes (more than `step`).
void Walk(Chain* chains, uint32_t* active, uint32_t count, const uint32_t* room, int f,
          uint8_t* scratch, const uint32_t* vector, uint32_t step = 0) {
    for (; count > 0; ++step) {
        for (uint32_t a = 0; a < count; ++a) {
            Chain& c = chains[active[a]];
            uint32_t entry = vector[c.p];
            scratch[c.offset[f] + step] = static_cast<uint8_t>(entry);
            c.p = NextRow(entry);
            bool met = (entry & kStartFlag) != 0;
            if (met || step + 1 == room[active[a]]) {
                c.complete = met;
                c.end = c.p;
                c.length[f] = step + 1;
                active[a--] = active[--count];
            }
        }
    }
}

// The first round while most chains are still going: all chains step
// together, their rows in registers, with one test of the entries' flags per
// step, where Walk loads and stores each chain's state and tests its room per
// byte. A chain that meets a start row is finished there but goes on walking
// (the rows after its end are valid rows) and writing into the rest of its own
// slice, which nothing reads before the second round writes it again. When
// fewer than half are left, or the slices are full, the chains still going are
// left in `active` for Walk to go on from the step returned. `gca test -j 1`
// of the folders of small members takes 1.2-1.3% less processor time (text
// 154.9 -> 152.9 ms, Shift-JIS 140.1 -> 138.4 ms, binaries 227.0 -> 224.3 ms,
// medians of 9 interleaved runs).
uint32_t Lockstep(Chain* chains, uint32_t* active, uint32_t& count, uint32_t slice,
                  uint8_t* scratch, const uint32_t* vector) {
    uint32_t p[kChains];
    for (uint32_t k = 0; k < kChains; ++k) p[k] = chains[k].p;
    bool finished[kChains] = {};
    uint32_t going = kChains;
    uint32_t step = 0;
    while (step < slice && 2 * going >= kChains) {
        uint32_t flags = 0;
        uint8_t* out = scratch + step;
        for (uint32_t k = 0; k < kChains; ++k) {
            uint32_t entry = vector[p[k]];
            out[k * slice] = static_cast<uint8_t>(entry);
            p[k] = NextRow(entry);
            flags |= entry;
        }
        ++step;
        if ((flags & kStartFlag) == 0) continue;
        // An entry is flagged exactly where its next row is a start row.
        for (uint32_t k = 0; k < kChains; ++k) {
            if (finished[k]) continue;
            bool met = false;
            for (uint32_t j = 0; j < kChains; ++j) met |= chains[j].row == p[k];
            if (!met) continue;
            finished[k] = true;
            --going;
            chains[k].complete = true;
            chains[k].end = p[k];
            chains[k].length[0] = step;
        }
    }
    count = 0;
    for (uint32_t k = 0; k < kChains; ++k) {
        if (finished[k]) continue;
        Chain& c = chains[k];
        c.p = p[k];
        if (step == slice) {
            c.end = c.p;
            c.length[0] = step;
        } else {
            active[count++] = k;
        }
    }
    return step;
}

// Text byte order from the chains: chain 0 starts the text at primaryIndex;
// each chain's piece ends where the next one starts. Returns false when the
// rows do not join up into one text of n bytes (a periodic text, whose rows
// form several cycles); the caller then follows the rows one by one.
bool Assemble(uint8_t* dst, uint32_t n, Chain* chains, const uint8_t* scratch,
              uint32_t primaryIndex, const uint32_t* vector) {
    bool used[kChains] = {};
    uint32_t pos = 0;
    uint32_t c = 0;
    for (;;) {
        if (used[c]) return false;
        used[c] = true;
        Chain& chain = chains[c];
        for (int f = 0; f < 2; ++f) {
            if (chain.length[f] > n - pos) return false;
            std::memcpy(dst + pos, scratch + chain.offset[f], chain.length[f]);
            pos += chain.length[f];
        }
        uint32_t end = chain.end;
        if (!chain.complete) {
            // Ran out of room before meeting a start row: go on one by one.
            uint32_t p = chain.p;
            for (;;) {
                if (pos >= n) return false;
                uint32_t entry = vector[p];
                dst[pos++] = static_cast<uint8_t>(entry);
                p = NextRow(entry);
                if (entry & kStartFlag) break;
            }
            end = p;
        }
        if (end == primaryIndex) return pos == n;
        c = kChains;
        for (uint32_t k = 1; k < kChains; ++k) {
            if (chains[k].row == end) c = k;
        }
        if (c == kChains) return false;
    }
}

// Follows the chains in two rounds: each in its own slice of scratch, then
// those that filled it in the space the finished ones left, largest first.
bool InvertChained(uint8_t* dst, uint32_t n, Chain* chains, uint32_t slice, uint32_t primaryIndex,
                   uint8_t* scratch, const uint32_t* vector) {
    uint32_t active[kChains];
    uint32_t room[kChains];
    for (uint32_t k = 0; k < kChains; ++k) {
        chains[k].p = chains[k].row;
        chains[k].offset[0] = k * slice;
        room[k] = slice;
    }
    uint32_t count = 0;
    uint32_t step = Lockstep(chains, active, count, slice, scratch, vector);
    Walk(chains, active, count, room, 0, scratch, vector, step);

    uint32_t waiting[kChains], donors[kChains];
    uint32_t waitingCount = 0, donorCount = 0;
    for (uint32_t k = 0; k < kChains; ++k) {
        if (!chains[k].complete) {
            waiting[waitingCount++] = k;
        } else if (chains[k].length[0] < slice) {
            donors[donorCount++] = k;
        }
    }
    for (uint32_t j = 1; j < donorCount; ++j) {  // most room first
        for (uint32_t i = j; i > 0 && chains[donors[i]].length[0] < chains[donors[i - 1]].length[0];
             --i) {
            std::swap(donors[i], donors[i - 1]);
        }
    }
    count = std::min(waitingCount, donorCount);
    for (uint32_t j = 0; j < count; ++j) {
        Chain& donor = chains[donors[j]];
        uint32_t k = waiting[j];
        chains[k].offset[1] = donor.offset[0] + donor.length[0];
        room[k] = slice - donor.length[0];
    }
    Walk(chains, waiting, count, room, 1, scratch, vector);
    return Assemble(dst, n, chains, scratch, primaryIndex, vector);
}

}  // namespace

void InverseTransform::Invert(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t primaryIndex,
                              uint32_t* vector, uint8_t* scratch) {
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

    // Start rows of the chains, in ascending order with primaryIndex among them.
    bool chained = scratch != nullptr && n >= kMinChainedLength;
    Chain chains[kChains];
    uint32_t starts[kChains];
    uint32_t startCount = 0;
    uint32_t slice = n / kChains;
    if (chained) {
        chains[0].row = primaryIndex;
        for (uint32_t k = 1; k < kChains; ++k) {
            uint32_t row = k * slice;
            chains[k].row = row == primaryIndex ? row + 1 : row;
        }
        for (const Chain& c : chains) starts[startCount++] = c.row;
        std::sort(starts, starts + startCount);
    }

    // The rotations that end with a given byte keep their order when sorted by
    // that byte, so the k-th c in the last column is row next[c] + k of the
    // rotations one byte later. Each entry holds that row's successor index
    // with the text byte beside it, so rebuilding the text costs one dependent
    // load per byte.
    uint32_t from = 0;
    for (uint32_t s = 0; s < startCount; ++s) {
        uint32_t start = starts[s];
        Scatter(vector, next, src, from, start);
        vector[next[src[start]]++] = (start << 8) | src[start] | kStartFlag;
        from = start + 1;
    }
    Scatter(vector, next, src, from, n);

    if (!chained) {
        Follow(dst, n, primaryIndex, vector);
        return;
    }

    if (!InvertChained(dst, n, chains, slice, primaryIndex, scratch, vector)) {
        Follow(dst, n, primaryIndex, vector);
    }
}

}  // namespace duv
