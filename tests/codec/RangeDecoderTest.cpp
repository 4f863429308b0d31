/*
 * Checks the range decoder against a matching encoder, against fixed bytes, and against a second
 * decoder fed the same input. Where known decisions are needed, TestRangeEncoder codes them, its
 * Finish closes the stream, and a Decoder over the result must make the same reads in the same
 * order with the same shifts. Both sides must start from equal models, because each read adapts
 * its models in place. A model is the chance of a 0 out of 4096, so 2048 means even odds. The
 * other tests use random bytes, which decode to something whatever they are, and compare results,
 * models and decoder state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codec/RangeDecoder.h"
#include "codec/TestRangeEncoder.h"
#include "stream/MemoryStream.h"
#include "support/TestInputs.h"

namespace duv {
namespace {

using test::TestRangeEncoder;

struct Decoder {
    explicit Decoder(const std::vector<uint8_t>& bytes) {
        // The stream needs its bytes before Start, which already reads through it.
        stream.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
        rc.SetInput(&stream);
        rc.Start();
    }
    // The stream's position and end flag, as the decoder gives them back.
    int64_t Tell() {
        // Finish must leave the decoder usable, since the first test calls Tell, then Normalize,
        // then Tell again.
        rc.Finish();
        return stream.Tell();
    }
    int32_t Eof() {
        rc.Finish();
        return stream.Eof();
    }
    // Declared before rc, so it is built first and destroyed last, and the address given to
    // SetInput stays good for as long as rc exists.
    MemoryStream stream;
    RangeDecoder rc;
};

TEST(RangeDecoder, StartAndFirstNormalizeTakeFiveBytes) {
    std::vector<uint8_t> bytes = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
    Decoder d(bytes);
    EXPECT_EQ(d.Tell(), 2);
    // The first byte is skipped and the second gives its top seven bits: 0x12 >> 1 is 9, in a
    // range of 0x80.
    EXPECT_EQ(d.rc.Low(), 0x12u >> 1);
    EXPECT_EQ(d.rc.Range(), 0x80u);
    d.rc.Normalize();
    EXPECT_EQ(d.Tell(), 5);
    // Three more bytes fill the 31-bit window, which lies one bit off the byte boundaries:
    // 0x12345678 >> 1 is 0x091A2B3C, and the range grows to 0x80 << 24.
    EXPECT_EQ(d.rc.Low(), 0x091A2B3Cu);
    EXPECT_EQ(d.rc.Range(), 0x80000000u);
}

TEST(RangeDecoder, EmptyReadsConsumeNothing) {
    std::vector<uint8_t> bytes = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
    Decoder d(bytes);
    // With models at 0 a decision comes out as 1, so a stray decision in a tree would show in its
    // result.
    uint32_t probs[256] = {};
    EXPECT_EQ(d.rc.DecodeDirectBits(0), 0u);
    EXPECT_EQ(d.rc.DecodeBitTree(probs, 0, 5), 0u);
    EXPECT_EQ(d.rc.DecodeBitTreeMixed(probs, probs, 0, 5, 5, 2), 0u);
    EXPECT_EQ(d.rc.DecodeLength(probs, 0, 5), 0u);
    EXPECT_EQ(d.rc.DecodeLengthMixed(probs, probs, 0, 5, 5, 2), 0u);
    // The range of 0x80 is still due for a refill here, and a read of nothing must not trigger it.
    EXPECT_EQ(d.Tell(), 2);
    EXPECT_EQ(d.rc.Low(), 0x09u);
    EXPECT_EQ(d.rc.Range(), 0x80u);
    for (uint32_t p : probs) EXPECT_EQ(p, 0u);
}

TEST(RangeDecoder, ModelAdaptsByItsShift) {
    // The expected values follow from 2048: a 0 adds (4096 - 2048) >> shift and a 1 takes off 2048
    // >> shift. Shift 5 moves the model by 64 and shift 6 by 32. Shift 0 goes all the way to 4096
    // or 0, and shift 15 moves nothing, because 2048 >> 15 is 0.
    struct Case {
        uint32_t shift, bit, after;
    } cases[] = {{5, 0, 2112}, {5, 1, 1984}, {6, 0, 2080},  {6, 1, 2016},
                 {0, 0, 4096}, {0, 1, 0},    {15, 0, 2048}, {15, 1, 2048}};
    for (const Case& c : cases) {
        TestRangeEncoder enc;
        uint32_t pe = 2048;
        enc.EncodeBit(pe, c.shift, c.bit);
        std::vector<uint8_t> bytes = enc.Finish();
        Decoder d(bytes);
        // EncodeBit has already adapted pe, so the decoder gets its own model with the same
        // starting value.
        uint32_t p = 2048;
        EXPECT_EQ(d.rc.DecodeBit(p, c.shift), c.bit) << c.shift;
        EXPECT_EQ(p, c.after) << "shift " << c.shift << " bit " << c.bit;
    }
}

// A model of 0 puts the bound at (range >> 12) * 0 = 0. No code value lies below that, so the
// answer is 1 for any input, and both the range and the model have 0 taken off them.
TEST(RangeDecoder, ModelAtZeroAlwaysDecodesOneAndKeepsRange) {
    test::TestRandom gen(4357);
    std::vector<uint8_t> bytes(64);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
    Decoder d(bytes);
    for (int i = 0; i < 100; ++i) {
        // Done before the range is noted, so that no refill inside DecodeBit can change it between
        // the two readings.
        d.rc.Normalize();
        uint32_t range = d.rc.Range();
        uint32_t p = 0;
        ASSERT_EQ(d.rc.DecodeBit(p, 4), 1u);
        EXPECT_EQ(d.rc.Range(), range);
        EXPECT_EQ(p, 0u);
    }
}

TEST(RangeDecoder, FullLengthPrefixIsFollowedByThirtyOneRawBits) {
    // Each value has bit 31 set and so 32 significant bits, which makes the prefix 32 zeros with
    // no closing 1. The bits below the leading one follow raw: 0xC0000001 leaves 0x40000001.
    for (uint32_t value : {0x80000000u, 0xFFFFFFFFu, 0xC0000001u}) {
        TestRangeEncoder enc;
        uint32_t probs[32];
        std::fill(std::begin(probs), std::end(probs), 2048u);
        enc.EncodeLength(probs, 6, value);
        uint32_t marker[256];
        std::fill(std::begin(marker), std::end(marker), 2048u);
        enc.EncodeBitTree(marker, 8, 5, 0xA5);
        std::vector<uint8_t> bytes = enc.Finish();

        Decoder d(bytes);
        std::fill(std::begin(probs), std::end(probs), 2048u);
        // The limit of 32 comes before the shift here, while EncodeLength takes no limit.
        uint32_t got = d.rc.DecodeLength(probs, 32, 6);
        EXPECT_EQ(got, value);
        EXPECT_LT(static_cast<int32_t>(got), 0);
        // Exactly 31 raw bits: the next read lands on the marker.
        std::fill(std::begin(marker), std::end(marker), 2048u);
        EXPECT_EQ(d.rc.DecodeBitTree(marker, 8, 5), 0xA5u);
        // Each model saw a single 0 under shift 6: 2048 + (2048 >> 6) = 2080.
        for (uint32_t p : probs) EXPECT_EQ(p, 2080u);  // 32 zeros, no terminating 1
    }
}

// At weight 2 the mixed chance (2 * p0 + 2 * p1) >> 2 equals (p0 + p1) >> 1. Models 5 and 8 give
// 26 >> 2 = 6 and 13 >> 1 = 6.
TEST(RangeDecoder, AveragedEqualsMixedWithWeightTwo) {
    test::TestRandom gen(1);
    std::vector<uint8_t> bytes(4096);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
    std::vector<uint32_t> a0(256), a1(256);
    for (size_t i = 0; i < 256; ++i) {
        // The modulus is 4097 so that both ends, 0 and 4096, can occur.
        a0[i] = gen() % 4097;
        a1[i] = gen() % 4097;
    }
    std::vector<uint32_t> b0 = a0, b1 = a1;
    Decoder da(bytes), db(bytes);
    for (int i = 0; i < 2000; ++i) {
        uint32_t s0 = gen() % 16, s1 = gen() % 16;
        ASSERT_EQ(da.rc.DecodeBitTreeAveraged(a0.data(), a1.data(), 8, s0, s1),
                  db.rc.DecodeBitTreeMixed(b0.data(), b1.data(), 8, s0, s1, 2));
        ASSERT_EQ(a0, b0);
        ASSERT_EQ(a1, b1);
        // Slightly different bounds can still yield the same bits, so the decoder state is
        // compared as well.
        ASSERT_EQ(da.rc.Low(), db.rc.Low());
        ASSERT_EQ(da.rc.Range(), db.rc.Range());
    }
}

// Weight 4 gives (p0 * 0 + p1 * 4) >> 2 = p1, so the first model has no say in the decision.
TEST(RangeDecoder, WeightFourDecidesUnderTheSecondModelAlone) {
    test::TestRandom gen(2);
    std::vector<uint8_t> bytes(1024);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
    std::vector<uint32_t> p0(256), p1(256);
    for (size_t i = 0; i < 256; ++i) p1[i] = gen() % 4097;
    std::vector<uint32_t> single = p1;
    Decoder dm(bytes), ds(bytes);
    for (int i = 0; i < 500; ++i) {
        // A fresh value in every round shows that p0 does not influence the result.
        std::fill(p0.begin(), p0.end(), gen() % 4097);
        // The second model adapts by the second shift, 4, the same as the plain tree uses; the 3
        // concerns p0 alone.
        ASSERT_EQ(dm.rc.DecodeBitTreeMixed(p0.data(), p1.data(), 8, 3, 4, 4),
                  ds.rc.DecodeBitTree(single.data(), 8, 4));
        ASSERT_EQ(p1, single);
    }
}

TEST(RangeDecoder, OneArrayAsBothModelsAdaptsFromItsOldValue) {
    // Both models adapt from the values they had before the decision, so with
    // one array given twice the word ends as the second model's update of
    // its old value, on the branching and the branch-free levels alike.
    test::TestRandom gen(3);
    std::vector<uint8_t> bytes(1024);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
    Decoder shared(bytes), apart(bytes);
    std::vector<uint32_t> one(256), first(256), second(256);
    for (int i = 0; i < 300; ++i) {
        for (size_t k = 0; k < 256; ++k) one[k] = first[k] = second[k] = gen() % 4097;
        uint32_t weight = gen() % 5;
        // From 2048 with shifts 3 and 5, a 0 must end at 2048 + 64 = 2112. Applying one update on
        // top of the other would give 2304 and then 2360.
        ASSERT_EQ(shared.rc.DecodeBitTreeMixed(one.data(), one.data(), 8, 3, 5, weight),
                  apart.rc.DecodeBitTreeMixed(first.data(), second.data(), 8, 3, 5, weight));
        ASSERT_EQ(one, second);
        uint32_t word = one[0], a = word, b = word;
        ASSERT_EQ(shared.rc.DecodeBitMixed(word, word, 4, 6, weight),
                  apart.rc.DecodeBitMixed(a, b, 4, 6, weight));
        ASSERT_EQ(word, b);
    }
}

// Random sequences of every kind of read, coded by the test encoder, decode to
// what was coded and leave the models as the encoder left its own.
TEST(RangeDecoder, DecodesWhatWasCoded) {
    enum Kind { kBit, kDirect, kTree, kTreeMixed, kLength, kLengthMixed };
    // One read, replayed first by the encoder loop and then by the decoder loop. Fields that a
    // kind does not use are simply ignored there.
    struct Op {
        Kind kind;
        uint32_t value, shift0, shift1, weight;
        int count;
    };
    for (uint32_t seed = 0; seed < 8; ++seed) {
        test::TestRandom gen(seed);
        std::vector<Op> ops;
        for (int i = 0; i < 3000; ++i) {
            // Shift 0 is left out: it drives models to 0 or 4096, after which the
            // other bit can no longer be coded.
            Op op{static_cast<Kind>(gen() % 6), 0, 1 + gen() % 15, 1 + gen() % 15, gen() % 5, 0};
            if (seed < 4) op.shift0 = op.shift1 = 4 + gen() % 3;  // skewed models too
            switch (op.kind) {
                case kBit:
                    op.value = (gen() % 8) == 0;
                    break;
                case kDirect:
                    op.count = static_cast<int>(gen() % 33);
                    // Count 0 is handled apart because shifting a 32-bit value by 32 is undefined.
                    // Count 3 keeps the top three bits, a value from 0 to 7.
                    op.value = op.count == 0 ? 0 : gen() >> (32 - op.count);
                    break;
                case kTree:
                case kTreeMixed:
                    op.count = 8;
                    op.value = gen() % 4 == 0 ? gen() % 256 : gen() % 4;
                    break;
                default:
                    // Unshifted draws would mostly be 31 or 32 bits long; the random shift spreads
                    // them over all lengths, and the mask below makes about half of them tiny.
                    op.value = gen() >> (gen() % 32);
                    if (gen() % 2) op.value &= 7;
            }
            ops.push_back(op);
        }
        // The kinds share these arrays on purpose of coverage: trees use nodes 1 to 255, which
        // include entry 7 of the single bits and the length models from 32 and 64 on. A wrong
        // update in one kind therefore disturbs the others.
        std::vector<uint32_t> e0(256, 2048), e1(256, 2048), d0(256, 2048), d1(256, 2048);
        TestRangeEncoder enc;
        for (const Op& op : ops) {
            switch (op.kind) {
                case kBit:
                    enc.EncodeBit(e0[7], op.shift0, op.value);
                    break;
                case kDirect:
                    enc.EncodeDirectBits(op.value, op.count);
                    break;
                case kTree:
                    enc.EncodeBitTree(e0.data(), 8, op.shift0, op.value);
                    break;
                case kTreeMixed:
                    enc.EncodeBitTreeMixed(e0.data(), e1.data(), 8, op.shift0, op.shift1, op.weight,
                                           op.value);
                    break;
                case kLength:
                    enc.EncodeLength(e1.data() + 32, op.shift0, op.value);
                    break;
                case kLengthMixed:
                    enc.EncodeLengthMixed(e0.data() + 64, e1.data() + 64, op.shift0, op.shift1,
                                          op.weight, op.value);
                    break;
            }
        }
        std::vector<uint8_t> bytes = enc.Finish();
        Decoder d(bytes);
        for (size_t i = 0; i < ops.size(); ++i) {
            const Op& op = ops[i];
            uint32_t got = 0;
            switch (op.kind) {
                case kBit:
                    got = d.rc.DecodeBit(d0[7], op.shift0);
                    break;
                case kDirect:
                    got = d.rc.DecodeDirectBits(op.count);
                    break;
                case kTree:
                    got = d.rc.DecodeBitTree(d0.data(), 8, op.shift0);
                    break;
                case kTreeMixed:
                    // The encoder has just the mixed form, so weight 2 checks the averaged read
                    // against it.
                    got = op.weight == 2 ? d.rc.DecodeBitTreeAveraged(d0.data(), d1.data(), 8,
                                                                      op.shift0, op.shift1)
                                         : d.rc.DecodeBitTreeMixed(d0.data(), d1.data(), 8,
                                                                   op.shift0, op.shift1, op.weight);
                    break;
                case kLength:
                    got = d.rc.DecodeLength(d1.data() + 32, 32, op.shift0);
                    break;
                case kLengthMixed:
                    got = d.rc.DecodeLengthMixed(d0.data() + 64, d1.data() + 64, 32, op.shift0,
                                                 op.shift1, op.weight);
                    break;
            }
            ASSERT_EQ(got, op.value) << "seed " << seed << " op " << i << " kind " << op.kind;
        }
        // Catches a wrong update that happened to leave every decoded value right.
        EXPECT_EQ(d0, e0);
        EXPECT_EQ(d1, e1);
        EXPECT_EQ(d.Eof(), 0);  // the encoder's flush covers every read
    }
}

TEST(RangeDecoder, ReadingPastTheEndYieldsZeros) {
    // Past the end every byte is 0: after the three real bytes, decoding
    // behaves as if zeros followed them, and the end flag is set.
    std::vector<uint8_t> shortInput = {0x00, 0xFF, 0xFF};
    std::vector<uint8_t> padded = {0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Decoder a(shortInput), b(padded);
    uint32_t pa[256], pb[256];
    std::fill(std::begin(pa), std::end(pa), 2048u);
    std::fill(std::begin(pb), std::end(pb), 2048u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.rc.DecodeBitTree(pa, 8, 5), b.rc.DecodeBitTree(pb, 8, 5));
        EXPECT_EQ(a.rc.DecodeDirectBits(7), b.rc.DecodeDirectBits(7));
    }
    EXPECT_EQ(a.rc.Low(), b.rc.Low());
    EXPECT_EQ(a.Eof(), 1);
    // The zeros supplied past the end do not count towards the position.
    EXPECT_EQ(a.Tell(), 3);

    std::vector<uint8_t> none;
    Decoder empty(none);
    // A code value of 0 is always in the lower half of the range, so all 32 bits are 0.
    EXPECT_EQ(empty.rc.DecodeDirectBits(32), 0u);
    EXPECT_EQ(empty.Eof(), 1);
}

}  // namespace
}  // namespace duv
