/*
 * Checks the CRC-32 code against references that share none of its tables: known values, a
 * bit-at-a-time loop and, where the build defines DUV_TEST_WITH_ZLIB, zlib. CRCs are passed around
 * in finished form, so the result of one call is the running value of the next, and the tests that
 * work in pieces rest on this. Compute and Update leave the choice of path to the class, while
 * UpdateAlong names one. Combine is tried first on real buffers and then on bare CRC values, which
 * allows lengths that no buffer could have.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/Crc32.h"
#include "platform/CpuFeatures.h"
#include "support/TestInputs.h"

#ifdef DUV_TEST_WITH_ZLIB
#include <zlib.h>
#endif

namespace duv {
namespace {

// Bit-at-a-time CRC-32, an independent reference that needs no tables.
uint32_t BitwiseCrc(const uint8_t* p, size_t n, uint32_t crc = 0) {
    // Undoes the final complement of an earlier call, so a finished CRC can be continued; the
    // default of 0 becomes the usual all-ones start.
    uint32_t c = ~crc;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0 - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch. For c = 1 the step gives 0 ^ 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

using test::RandomBytes;

TEST(Crc32, KnownVectors) {
    struct Case {
        std::string text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
    };
    Crc32 crc;
    // The length comes from size(), not from a terminator, so the string of 32 zero bytes is
    // checksummed in full.
    for (const Case& c : cases) {
        EXPECT_EQ(crc.Compute(c.text.data(), uint32_t(c.text.size())), c.crc)
            << '"' << c.text << '"';
    }
}

TEST(Crc32, EmptyBufferLeavesTheRunningValue) {
    Crc32 crc;
    const uint8_t byte = 0x5A;
    // With no bytes in between, the complement on entry and the one on exit must cancel for any
    // running value, the extremes included.
    for (uint32_t running : {0u, 1u, 0xCBF43926u, 0xFFFFFFFFu}) {
        EXPECT_EQ(crc.Update(&byte, 0, running), running);
    }
    EXPECT_EQ(crc.Compute(&byte, 0), 0u);
}

// Every start offset, every length around the 8-byte steps and the 1 KiB
// chunks of the fast loop, and long odd lengths, against the bitwise reference.
TEST(Crc32, SlicedPathMatchesBitwiseAtAnyAlignmentAndLength) {
    const std::vector<uint8_t> data = RandomBytes(70000, 1);
    Crc32 crc;
    // Sixteen successive offsets meet every alignment modulo 16, wherever the vector's storage
    // happens to start.
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 0; length <= 70; ++length) {
            ASSERT_EQ(crc.Compute(data.data() + offset, uint32_t(length)),
                      BitwiseCrc(data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
        // Around the 1 KiB chunks of four interleaved lanes.
        for (size_t length : {size_t{1016}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{1031},
                              size_t{2048}, size_t{2055}, size_t{3087}}) {
            ASSERT_EQ(crc.Compute(data.data() + offset, uint32_t(length)),
                      BitwiseCrc(data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
        // Each offset shortens the length by 7 more, which moves the remainder modulo 8 on by one:
        // 69984 leaves 0, 69977 leaves 1. All eight tail lengths thus occur, and the 16 bytes held
        // back keep offset plus length inside the data.
        const size_t longLength = data.size() - 16 - offset * 7;
        EXPECT_EQ(crc.Compute(data.data() + offset, uint32_t(longLength)),
                  BitwiseCrc(data.data() + offset, longLength))
            << "offset " << offset;
    }
}

TEST(Crc32, ChainedUpdatesEqualOneUpdate) {
    const std::vector<uint8_t> data = RandomBytes(5000, 2);
    Crc32 crc;
    const uint32_t whole = crc.Compute(data.data(), uint32_t(data.size()));
    // Splits 0 and 5000 make one of the two parts empty; the others lie next to 16 and 2048 or at
    // the ends.
    for (size_t split : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{2047},
                         size_t{4999}, size_t{5000}}) {
        uint32_t running = crc.Compute(data.data(), uint32_t(split));
        running = crc.Update(data.data() + split, uint32_t(data.size() - split), running);
        EXPECT_EQ(running, whole) << "split " << split;
    }
    // Many small irregular pieces.
    uint32_t running = 0;
    // The pieces run 1, 4, 7 up to 37, then 3, 6 and so on, never above 39. The step adds piece
    // before changing it, and adding the full piece after a shortened last one still ends the
    // loop.
    for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece % 37 + 3) {
        const size_t n = std::min(piece, data.size() - at);
        running = crc.Update(data.data() + at, uint32_t(n), running);
    }
    EXPECT_EQ(running, whole);
}

// Combine of real buffers against the CRC of their concatenation; the second
// argument is never read.
TEST(Crc32, CombineOfBuffersEqualsCrcOfConcatenation) {
    const std::vector<uint8_t> data = RandomBytes(3000, 3);
    Crc32 crc;
    for (size_t lengthA : {size_t{0}, size_t{1}, size_t{100}, size_t{1500}}) {
        // Lengths such as 7 and 255 have several bits set and 16 and 1024 just one, so Combine is
        // tried with single and with composed shifts.
        for (size_t lengthB : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{16}, size_t{255},
                               size_t{1024}, size_t{1500}}) {
            const uint32_t crcA = crc.Compute(data.data(), uint32_t(lengthA));
            const uint32_t crcB = crc.Compute(data.data() + lengthA, uint32_t(lengthB));
            const uint32_t whole = crc.Compute(data.data(), uint32_t(lengthA + lengthB));
            // Three unrelated values, the true first length among them, must all give the same
            // result.
            for (uint64_t unused : {uint64_t{0}, uint64_t{lengthA}, ~uint64_t{0}}) {
                EXPECT_EQ(crc.Combine(crcA, unused, crcB, lengthB), whole)
                    << lengthA << " + " << lengthB << ", unused " << unused;
            }
        }
    }
}

// A second part of length 0 shifts crc1 by nothing, which leaves crc1 ^ crc2. A real empty buffer
// has CRC 0 and so changes nothing; the non-zero crc2 is there to make the XOR visible.
TEST(Crc32, CombineWithEmptySecondPartIsXor) {
    Crc32 crc;
    for (uint32_t crc1 : {0u, 0xCBF43926u, 0xFFFFFFFFu}) {
        EXPECT_EQ(crc.Combine(crc1, 12345, 0, 0), crc1);
        EXPECT_EQ(crc.Combine(crc1, 0, 0x0F0F1234u, 0), crc1 ^ 0x0F0F1234u);
    }
}

TEST(Crc32, TablesAreSharedByLaterObjects) {
    const std::vector<uint8_t> data = RandomBytes(1000, 4);
    const uint32_t expected = BitwiseCrc(data.data(), data.size());
    for (int i = 0; i < 3; ++i) {
        // Each round destroys its object before the next is made, so the tables must not depend on
        // the life of the object that first needed them.
        Crc32 crc;
        EXPECT_EQ(crc.Compute(data.data(), uint32_t(data.size())), expected);
        EXPECT_EQ(
            crc.Combine(crc.Compute(data.data(), 400), 0, crc.Compute(data.data() + 400, 600), 600),
            expected);
    }
}

// The independent reference for the two paths: zlib where the build has it,
// else the bitwise form.
uint32_t ReferenceCrc(const uint8_t* p, size_t n, uint32_t crc) {
#ifdef DUV_TEST_WITH_ZLIB
    // crc32_z takes and returns finished CRCs, as BitwiseCrc does, so either can continue from the
    // same running value.
    return uint32_t(crc32_z(crc, p, n));
#else
    return BitwiseCrc(p, n, crc);
#endif
}

// The path tests loop over this list, so a new path goes untested until it is added here. They
// hand every entry to UpdateAlong without asking what the processor supports, so that call has to
// cope with a path the processor lacks.
constexpr Crc32::Path kPaths[] = {Crc32::Path::kSliced, Crc32::Path::kFolded,
                                  Crc32::Path::kWideFolded};

// Gives failure messages a readable path. The switch has no default label, which lets compilers
// warn when an enumerator is not handled.
const char* PathName(Crc32::Path path) {
    switch (path) {
        case Crc32::Path::kSliced:
            return "sliced";
        case Crc32::Path::kFolded:
            return "folded";
        case Crc32::Path::kWideFolded:
            return "wide folded";
    }
    return "?";
}

// Every length up to 4 KiB at odd and even start offsets, continuing from a
// running value, crosses each cut-over of every path: the minimum lengths
// and the 64- and 128-byte steps of the folds, their 16-byte tail blocks,
// the sliced tail.
TEST(Crc32, EveryPathMatchesReferenceForEveryLengthUpTo4KiB) {
    const std::vector<uint8_t> data = RandomBytes(4096 + 16, 7);
    Crc32 crc;
    for (Crc32::Path path : kPaths) {
        for (size_t offset : {size_t{0}, size_t{1}, size_t{3}, size_t{8}, size_t{13}}) {
            for (size_t length = 0; length <= 4096; ++length) {
                // The odd multiplier gives every length a different running value, and length 0
                // gets 0. A path that mishandles its starting value therefore fails here even if
                // it is right from 0.
                const uint32_t running = uint32_t(length * 0x9E3779B9u);
                ASSERT_EQ(crc.UpdateAlong(path, data.data() + offset, uint32_t(length), running),
                          ReferenceCrc(data.data() + offset, length, running))
                    << PathName(path) << " offset " << offset << " length " << length;
            }
        }
    }
}

// Large random buffers, whole and in uneven pieces, at an odd offset.
TEST(Crc32, EveryPathMatchesReferenceOnLargeBuffers) {
    std::mt19937 sizes(8);
    Crc32 crc;
    for (uint32_t seed = 0; seed < 4; ++seed) {
        const size_t n = (size_t{1} << 20) + sizes() % 100000;
        // One byte more than n, because p starts at the second byte.
        const std::vector<uint8_t> data = RandomBytes(n + 1, 100 + seed);
        const uint8_t* p = data.data() + 1;
        const uint32_t expected = ReferenceCrc(p, n, 0);
        for (Crc32::Path path : kPaths) {
            EXPECT_EQ(crc.UpdateAlong(path, p, uint32_t(n), 0), expected) << PathName(path);
            uint32_t running = 0;
            for (size_t at = 0; at < n;) {
                // A piece may be 0 bytes long, which must leave the running value alone; the loop
                // then simply draws again. All paths draw from the same generator, so each one
                // meets different cuts.
                const size_t piece = std::min<size_t>(sizes() % 70000, n - at);
                running = crc.UpdateAlong(path, p + at, uint32_t(piece), running);
                at += piece;
            }
            EXPECT_EQ(running, expected) << PathName(path) << " in pieces";
        }
    }
}

// Update takes the widest path the processor offers, and every path gives
// the same values.
TEST(Crc32, UpdateTakesTheWidestPathTheProcessorOffers) {
    const std::vector<uint8_t> data = RandomBytes(100000, 9);
    Crc32 crc;
    const uint32_t whole = crc.Update(data.data(), uint32_t(data.size()), 0);
    for (Crc32::Path path : kPaths)
        EXPECT_EQ(crc.UpdateAlong(path, data.data(), uint32_t(data.size()), 0), whole);
#if defined(__x86_64__) || defined(__i386__)
    // The widest path is asked for first, since a processor that has both features must get the
    // wide one.
    const Crc32::Path expected = CpuHasVpclmul()  ? Crc32::Path::kWideFolded
                                 : CpuHasPclmul() ? Crc32::Path::kFolded
                                                  : Crc32::Path::kSliced;
    EXPECT_EQ(Crc32::FastestPath(), expected);
#else
    EXPECT_EQ(Crc32::FastestPath(), Crc32::Path::kSliced);
#endif
}

// The copying update gives the same CRC as Update and an exact copy, writing
// nothing outside the destination, for every length up to 4 KiB at odd
// offsets on both sides and for a large buffer.
TEST(Crc32, UpdateCopyCopiesExactlyAndChecksumsAsUpdate) {
    const std::vector<uint8_t> data = RandomBytes((size_t{1} << 20) + 77, 10);
    Crc32 crc;
    constexpr uint8_t kGuard = 0xA5;
    auto check = [&](size_t from, size_t to, size_t length) {
        // At least 16 guard bytes follow the copy and exactly to bytes precede it, so a block
        // store that overruns either end changes a guard.
        std::vector<uint8_t> destination(length + to + 16, kGuard);
        const uint32_t running = uint32_t(length * 0x01000193u);
        const uint32_t value =
            crc.UpdateCopy(destination.data() + to, data.data() + from, uint32_t(length), running);
        // A failed ASSERT returns from the lambda alone, so the loop below still goes on to the
        // remaining lengths.
        ASSERT_EQ(value, ReferenceCrc(data.data() + from, length, running))
            << "length " << length << " from " << from << " to " << to;
        ASSERT_TRUE(std::equal(data.begin() + long(from), data.begin() + long(from + length),
                               destination.begin() + long(to)))
            << "length " << length << " from " << from << " to " << to;
        for (size_t i = 0; i < to; ++i)
            ASSERT_EQ(destination[i], kGuard) << "before, length " << length;
        for (size_t i = to + length; i < destination.size(); ++i)
            ASSERT_EQ(destination[i], kGuard) << "after, length " << length;
    };
    for (size_t length = 0; length <= 4096; ++length) {
        // The two offsets run through all 35 pairs of 0 to 6 and 0 to 4 in every 35 successive
        // lengths. Length 100 reads from offset 2 and writes at offset 14 % 5 = 4.
        check(length % 7, (length / 7) % 5, length);
    }
    // Reads up to the very last byte of data, with source and destination at different offsets.
    check(3, 1, data.size() - 3);
}

#ifdef DUV_TEST_WITH_ZLIB
uint32_t ZlibCrc(const uint8_t* p, size_t n, uint32_t crc = 0) {
    return uint32_t(crc32_z(crc, p, n));
}

TEST(Crc32, UpdateMatchesZlib) {
    const std::vector<uint8_t> data = RandomBytes(1 << 20, 5);
    Crc32 crc;
    EXPECT_EQ(crc.Compute(data.data(), uint32_t(data.size())), ZlibCrc(data.data(), data.size()));
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length :
             {size_t{0}, size_t{3}, size_t{31}, size_t{33}, size_t{4093}, size_t{65537}}) {
            // Offset 0 starts from 0 and the others from scattered values, so continuing a CRC is
            // compared with zlib too.
            const uint32_t seed = uint32_t(offset * 0x9E3779B9u);
            EXPECT_EQ(crc.Update(data.data() + offset, uint32_t(length), seed),
                      ZlibCrc(data.data() + offset, length, seed))
                << "offset " << offset << " length " << length;
        }
    }
}

// Lengths of the second part up to and beyond 4 GiB exercise every operator.
TEST(Crc32, CombineMatchesZlibForAnyLength) {
    // The values around 2^32 expose a length cut to 32 bits: 2^32 + 1 would then act like 1, and 5
    // * 2^32 + 123 like 123.
    const uint64_t lengths[] = {0,
                                1,
                                2,
                                3,
                                8,
                                1000,
                                (uint64_t{1} << 31) + 5,
                                (uint64_t{1} << 32) - 1,
                                uint64_t{1} << 32,
                                (uint64_t{1} << 32) + 1,
                                uint64_t{5} * (uint64_t{1} << 32) + 123,
                                uint64_t{1} << 40,
                                0x0123456789ABCDEFu,
                                (uint64_t{1} << 62) + 1,
                                (uint64_t{1} << 63) - 1};  // zlib takes signed lengths
    std::mt19937 engine(6);
    Crc32 crc;
    for (uint64_t length : lengths) {
        for (int i = 0; i < 4; ++i) {
            // Any two values will do as CRCs, because Combine works from the values and the length
            // without seeing data.
            const uint32_t crc1 = engine(), crc2 = engine();
            EXPECT_EQ(crc.Combine(crc1, engine(), crc2, length),
                      uint32_t(crc32_combine64(crc1, crc2, z_off64_t(length))))
                << "length " << length;
        }
    }
}
#endif

// The top operators, beyond what a signed length can reach, are the squares
// of the ones below them: 2^63 zero bytes are 2^62 zero bytes twice.
TEST(Crc32, CombineAboveSignedRangeComposes) {
    Crc32 crc;
    const uint64_t half = uint64_t{1} << 62;
    for (uint32_t crc1 : {0x12345678u, 0xFFFFFFFFu}) {
        // A crc2 of 0 leaves nothing to XOR in, so the result is crc1 moved on by the length
        // alone. It does not stand for the CRC of zero bytes, which is not 0: 32 of them give
        // 0x190A55AD above.
        const uint32_t twice = crc.Combine(crc.Combine(crc1, 0, 0, half), 0, 0, half);
        EXPECT_EQ(crc.Combine(crc1, 0, 0, 2 * half), twice);
        // 2^63 followed by 2^63 - 1 adds up to 2^64 - 1, the length with all 64 bits set, so this
        // one call brings in every operator.
        const uint32_t allBits = crc.Combine(crc.Combine(crc1, 0, 0, 2 * half), 0, 0, 2 * half - 1);
        EXPECT_EQ(crc.Combine(crc1, 0, 0, ~uint64_t{0}), allBits);
    }
}

}  // namespace
}  // namespace duv
