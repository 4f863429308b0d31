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
// Twelve chains kept more loads in flight than eight: blocks decoded
// 1.02-1.06x as fast in bench_codec on every folder. Since the chains take
// blocks from a pool (see ChainWalk) sixteen beat twelve: 1 MiB blocks decode
// 1.01-1.09x as fast in bench_codec (Shift-JIS 1.09x, binaries 1.04x, audio
// within 0.5%), and `gca test -j 1` of text and audio takes 2.0-2.2% less
// processor time (text 139.7 -> 137.0 ms, audio 247.0 -> 241.6 ms, the
// others within 0.5%; medians of 9 interleaved runs); with 24, 0.4-2.6% more
// than with sixteen.
// Short texts gain too, though their vector sits in the nearer caches:
// chained from 4 KiB instead of 64 KiB, `gca test -j 1` of the folders of
// small members takes 1-3% less processor time (Shift-JIS 0.146 -> 0.142 s,
// text 0.159 -> 0.157 s, binaries 0.231 -> 0.228 s, medians of 15 runs).
constexpr uint32_t kChains = 16;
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

// How many bytes of src are each value, spread over four tables so runs of
// one value (common in a transformed text) do not serialise on a single
// counter.
void CountBytes(const uint8_t* src, uint32_t n, uint32_t* totals) {
    uint32_t counts[4][256] = {};
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[0][src[i]];
        ++counts[1][src[i + 1]];
        ++counts[2][src[i + 2]];
        ++counts[3][src[i + 3]];
    }
    for (; i < n; ++i) ++counts[0][src[i]];
    for (uint32_t c = 0; c < 256; ++c) {
        totals[c] = counts[0][c] + counts[1][c] + counts[2][c] + counts[3][c];
    }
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

// The chains write their pieces of the text into blocks of scratch, taken in
// turn from a pool as they fill them, so that however unequal the pieces are
// (they differ by several times), every chain keeps going until it meets a
// start row; the pieces are copied into text order afterwards. The chains
// start together, so they all fill their blocks at the same steps. The pool
// holds the whole blocks that fit in the n bytes of scratch: a little less
// than the text and the room left in each chain's last block, so a chain
// that finds the pool empty stops, and the rest of its piece is followed row
// by row when the pieces are put together (1-2% of the text).
//
// With a slice of scratch per chain, and the room finished chains left in
// theirs for a second round, a fifth to a third of the transform's time went
// to following the longest pieces' ends row by row. Blocks from a pool, and
// the walkers' steps unrolled (GCC left the loop over the walkers rolled,
// their rows in memory), take 1.0-2.2% less processor time in `gca test -j
// 1` (text 140.9 -> 137.8 ms, Shift-JIS 126.1 -> 124.3 ms, binaries 202.3 ->
// 198.8 ms, audio 248.3 -> 243.9 ms; medians of 7 interleaved runs); blocks
// of 1 MiB decode as fast as before in bench_codec.
constexpr uint32_t kMaxBlocks = 1024;
constexpr uint32_t kMinBlockSize = 64;
constexpr uint32_t kMaxBlockSize = (kIndexMask + 1) / kMaxBlocks;

#if defined(__GNUC__) && !defined(__clang__)
#define DUV_UNROLL_WALKERS _Pragma("GCC unroll 32")
#else
#define DUV_UNROLL_WALKERS
#endif

struct Chain {
    uint32_t row = 0;       // where it started
    uint32_t p = 0;         // where it stopped, when it stopped short
    uint32_t length = 0;    // bytes of its piece in its blocks
    bool complete = false;  // met a start row: the piece ends there
    uint32_t end = 0;       // that start row
    uint32_t firstBlock = 0;
    uint32_t lastBlock = 0;
};

// The chains' shared state: the pool, each block's successor in its chain's
// list, and the steps taken, those in the current block apart.
struct ChainWalk {
    ChainWalk(Chain* chains, const uint32_t* vector, uint8_t* scratch, uint32_t blockSize,
              uint32_t blockCount, uint8_t* junk)
        : chains(chains),
          vector(vector),
          scratch(scratch),
          blockSize(blockSize),
          blockCount(blockCount),
          junk(junk) {}

    Chain* chains;
    const uint32_t* vector;
    uint8_t* scratch;
    uint32_t blockSize;
    uint32_t blockCount;
    uint8_t* junk;  // where the walkers of chains that are done write (blockSize bytes)
    uint32_t nextBlock = 0;
    uint32_t stepsBefore = 0;  // steps of the blocks filled before the current one
    uint32_t step = 0;         // steps in the current block
    uint16_t links[kMaxBlocks];

    // The next block for chain c, or null when the pool is empty.
    uint8_t* TakeBlock(Chain& c, bool first) {
        if (nextBlock == blockCount) return nullptr;
        uint32_t b = nextBlock++;
        if (first) {
            c.firstBlock = b;
        } else {
            links[c.lastBlock] = static_cast<uint16_t>(b);
        }
        c.lastBlock = b;
        return scratch + size_t{b} * blockSize;
    }

    bool IsStartRow(uint32_t row) const {
        bool met = false;
        for (uint32_t j = 0; j < kChains; ++j) met |= chains[j].row == row;
        return met;
    }
};

// One walker per chain being followed; a walker whose chain is done goes on
// walking (the rows after an end are valid rows) and writing into junk, so
// the steps need no test per chain.
struct Walker {
    uint32_t chain;
    uint32_t p;
    uint8_t* out;
    bool live;
};

// Steps kWidth walkers together, their rows and blocks in locals, with one
// test of the entries' flags per step, until fewer than half of them are
// live; returns how many are.
template <uint32_t kWidth>
uint32_t WalkTogether(ChainWalk& w, Walker* walkers, uint32_t live) {
    uint32_t p[kWidth];
    uint8_t* out[kWidth];
    for (uint32_t k = 0; k < kWidth; ++k) {
        p[k] = walkers[k].p;
        out[k] = walkers[k].out;
    }
    const uint32_t* vector = w.vector;
    while (live > 0 && 2 * live >= kWidth) {
        if (w.step == w.blockSize) {
            w.stepsBefore += w.blockSize;
            w.step = 0;
            for (uint32_t k = 0; k < kWidth; ++k) {
                if (!walkers[k].live) continue;
                Chain& c = w.chains[walkers[k].chain];
                out[k] = w.TakeBlock(c, false);
                if (out[k] != nullptr) continue;
                c.p = p[k];
                c.length = w.stepsBefore;
                walkers[k].live = false;
                out[k] = w.junk;
                --live;
            }
            continue;
        }
        uint32_t flags = 0;
        uint32_t s = w.step;
        do {
            DUV_UNROLL_WALKERS
            for (uint32_t k = 0; k < kWidth; ++k) {
                uint32_t entry = vector[p[k]];
                out[k][s] = static_cast<uint8_t>(entry);
                p[k] = NextRow(entry);
                flags |= entry;
            }
            ++s;
        } while (s < w.blockSize && (flags & kStartFlag) == 0);
        w.step = s;
        if ((flags & kStartFlag) == 0) continue;
        // An entry is flagged exactly where its next row is a start row.
        for (uint32_t k = 0; k < kWidth; ++k) {
            if (!walkers[k].live || !w.IsStartRow(p[k])) continue;
            Chain& c = w.chains[walkers[k].chain];
            c.complete = true;
            c.end = p[k];
            c.length = w.stepsBefore + s;
            walkers[k].live = false;
            out[k] = w.junk;
            --live;
        }
    }
    for (uint32_t k = 0; k < kWidth; ++k) {
        walkers[k].p = p[k];
        walkers[k].out = out[k];
    }
    return live;
}

// The live walkers of the first count moved to the front, and the rest of
// the first width made junk walkers.
void Compact(ChainWalk& w, Walker* walkers, uint32_t count, uint32_t width) {
    uint32_t live = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (walkers[k].live) walkers[live++] = walkers[k];
    }
    for (uint32_t k = live; k < width; ++k) walkers[k] = Walker{0, 0, w.junk, false};
}

// The walkers stepped kWidth at a time, then half as many each time fewer
// than half are live, down to one.
template <uint32_t kWidth>
void WalkDown(ChainWalk& w, Walker* walkers, uint32_t live) {
    live = WalkTogether<kWidth>(w, walkers, live);
    if constexpr (kWidth > 1) {
        Compact(w, walkers, kWidth, kWidth / 2);
        WalkDown<kWidth / 2>(w, walkers, live);
    }
}

// Text byte order from the chains: chain 0 starts the text at primaryIndex;
// each chain's piece ends where the next one starts. Returns false when the
// rows do not join up into one text of n bytes (a periodic text, whose rows
// form several cycles); the caller then follows the rows one by one.
bool Assemble(uint8_t* dst, uint32_t n, const ChainWalk& w, uint32_t primaryIndex) {
    bool used[kChains] = {};
    uint32_t pos = 0;
    uint32_t c = 0;
    for (;;) {
        if (used[c]) return false;
        used[c] = true;
        const Chain& chain = w.chains[c];
        if (chain.length > n - pos) return false;
        uint32_t left = chain.length;
        uint32_t b = chain.firstBlock;
        while (left > 0) {
            uint32_t m = std::min(left, w.blockSize);
            std::memcpy(dst + pos, w.scratch + size_t{b} * w.blockSize, m);
            pos += m;
            left -= m;
            if (left > 0) b = w.links[b];
        }
        uint32_t end = chain.end;
        if (!chain.complete) {
            // Stopped for want of a block: go on one by one.
            uint32_t p = chain.p;
            for (;;) {
                if (pos >= n) return false;
                uint32_t entry = w.vector[p];
                dst[pos++] = static_cast<uint8_t>(entry);
                p = NextRow(entry);
                if (entry & kStartFlag) break;
            }
            end = p;
        }
        if (end == primaryIndex) return pos == n;
        c = kChains;
        for (uint32_t k = 1; k < kChains; ++k) {
            if (w.chains[k].row == end) c = k;
        }
        if (c == kChains) return false;
    }
}

// Follows the chains, all at once and then fewer as they finish.
bool InvertChained(uint8_t* dst, uint32_t n, Chain* chains, uint32_t primaryIndex, uint8_t* scratch,
                   const uint32_t* vector) {
    uint32_t blockSize = kMinBlockSize;
    while (blockSize * kMaxBlocks < n) blockSize *= 2;
    if (blockSize > kMaxBlockSize || n / blockSize < kChains) return false;
    uint8_t junk[kMaxBlockSize];
    ChainWalk w(chains, vector, scratch, blockSize, n / blockSize, junk);
    Walker walkers[kChains];
    for (uint32_t k = 0; k < kChains; ++k) {
        walkers[k] = Walker{k, chains[k].row, w.TakeBlock(chains[k], true), true};
    }
    WalkDown<kChains>(w, walkers, kChains);
    return Assemble(dst, n, w, primaryIndex);
}

}  // namespace

void InverseTransform::Invert(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t primaryIndex,
                              uint32_t* vector, uint8_t* scratch, const uint32_t* counts) {
    if (n == 0) return;

    uint32_t counted[256];
    if (counts == nullptr) {
        CountBytes(src, n, counted);
        counts = counted;
    }

    // Row of the first rotation that starts with each value: the bytes below it.
    uint32_t next[256];
    uint32_t sum = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        next[c] = sum;
        sum += counts[c];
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

    if (!InvertChained(dst, n, chains, primaryIndex, scratch, vector)) {
        Follow(dst, n, primaryIndex, vector);
    }
}

}  // namespace duv
