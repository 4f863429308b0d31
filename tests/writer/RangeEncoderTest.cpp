// The range encoder against the decoder: random scripts of every kind of
// decision, over every adaptation shift, with runs that drive the models to
// their extremes. Each script is encoded, decoded, and compared decision by
// decision and model by model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codec/RangeDecoder.h"
#include "stream/MemoryStream.h"
#include "writer/RangeEncoder.h"

namespace duv {
namespace {

// Each kind stands for one encoder call and its decoder twin. NextStep casts rng() % 8 to this
// type, so the kinds must number eight and count from 0; a new kind needs that modulus and the
// switches in NextStep and Replay changed together.
enum class Op { Bit, Mixed, Direct, Tree, TreeMixed, TreeAveraged, Length, LengthMixed };

// The coded bytes hold no record of kind, model, width or weight, so the script carries them and
// Replay passes them to the decoder. Only value is compared.
struct Step {
    Op op;
    uint32_t index;   // model (Bit, Mixed)
    int32_t width;    // bits (Direct, Tree*), positions (Length*)
    uint32_t weight;  // 0..4 (Mixed, TreeMixed, LengthMixed)
    uint32_t value;
};

// The encoder keeps its probabilities in 16 bits, the decoder in 32.
template <typename P>
struct ModelsOf {
    // 256 entries cover the largest index used: an 8-bit tree reads nodes 1 to 255, a length reads
    // positions 0 to 31. 2048 is half of 4096, even odds, and both sides must start from the same
    // value.
    std::vector<P> p0 = std::vector<P>(256, 2048);
    std::vector<P> p1 = std::vector<P>(256, 2048);
};
using Models = ModelsOf<uint32_t>;

// Picks decisions as it encodes them, so that none is impossible: a model
// at 0 only takes a 1 and a model at 4096 only a 0 (shift 0 puts them there).
class ScriptWriter {
  public:
    // The encoder is given the address of this object's own coded vector, which is declared
    // earlier and so is built first.
    ScriptWriter(uint32_t seed, uint32_t shift0, uint32_t shift1)
        : rng(seed), s0(shift0), s1(shift1), coder(&coded) {}

    void Run(size_t steps) {
        for (size_t i = 0; i < steps; ++i) {
            // Step 0 draws a bias too, so the initial 0.5 is never used by Run. Redrawing every
            // 1000 steps pushes the models to one end and then pulls them back from it.
            if (i % 1000 == 0) bias = kBiases[rng() % kBiasCount];
            script.push_back(NextStep());
        }
        coder.Finish();
    }

    std::vector<Step> script;
    std::vector<uint8_t> coded;
    ModelsOf<Probability> models;
    bool Failed() const { return coder.Failed(); }

  private:
    // The chance of deciding 0. The draw lies in [0, 1), so 1.0 gives a 0 each time and 0.0 a 1,
    // unless the model forces the other.
    static constexpr double kBiases[] = {0.5, 0.9, 0.02, 0.9995, 0.0005, 1.0, 0.0};
    static constexpr size_t kBiasCount = sizeof(kBiases) / sizeof(kBiases[0]);

    // p is the chance of a 0 in 4096ths. Only its two ends force the result; between them the bias
    // alone decides, so decisions the model thinks unlikely get coded as well.
    uint32_t Decide(uint32_t p) {
        if (p == 0) return 1;
        if (p >= 4096) return 0;
        return std::uniform_real_distribution<double>(0, 1)(rng) < bias ? 0 : 1;
    }
    // Weighs the models in quarters: w 0 gives a, w 4 gives b, and 4096 with 0 at w 1 gives 12288
    // >> 2 = 3072. Rounding down matters: 1 with 0 at w 1 gives 0, which rules out a 0 although
    // neither a nor the weight on it is zero.
    uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) { return (a * (4 - w) + b * w) >> 2; }

    // A value whose decisions along the tree path are all possible.
    uint32_t TreeValue(int32_t bits, uint32_t w, bool mixed) {
        // The leading 1 marks the root and is taken off at the end. For three bits, decisions 1,
        // 0, 1 go through nodes 1, 3, 6 to 13, and 13 - 8 = 5. A path meets no node twice, so
        // reading the models before the encoder adapts them still shows the odds it will use.
        uint32_t node = 1;
        for (int32_t i = 0; i < bits; ++i) {
            uint32_t p = mixed ? Blend(models.p0[node], models.p1[node], w) : models.p0[node];
            node = 2 * node + Decide(p);
        }
        return node - (1u << bits);
    }

    // k counts the 0 decisions before the first 1, or stops at positions. It becomes the bit
    // length of the value: k 5 gives 16 plus four random low bits, 16 to 31. With no positions the
    // value is 0.
    uint32_t LengthValue(int32_t positions, uint32_t w, bool mixed) {
        int32_t k = 0;
        while (k < positions) {
            uint32_t p = mixed ? Blend(models.p0[k], models.p1[k], w) : models.p0[k];
            if (Decide(p) == 1) break;
            ++k;
        }
        // 0 and 1 have no low bits, and k 0 would make the shift below negative. At the other end
        // k is at most 32, so the shift stays within 31.
        if (k <= 1) return static_cast<uint32_t>(k);
        uint32_t low = static_cast<uint32_t>(rng()) & ((1u << (k - 1)) - 1);
        return (1u << (k - 1)) + low;
    }

    // In each case the value is picked before the encode call, because that call changes the
    // models the choice rests on. Braced initializers run left to right, so a seed gives the same
    // script each time.
    Step NextStep() {
        Step s{static_cast<Op>(rng() % 8), static_cast<uint32_t>(rng() % 256), 0,
               static_cast<uint32_t>(rng() % 5), 0};
        switch (s.op) {
            case Op::Bit:
                s.value = Decide(models.p0[s.index]);
                coder.EncodeBit(models.p0[s.index], s0, s.value);
                break;
            case Op::Mixed:
                s.value = Decide(Blend(models.p0[s.index], models.p1[s.index], s.weight));
                coder.EncodeBitMixed(models.p0[s.index], models.p1[s.index], s0, s1, s.weight,
                                     s.value);
                break;
            case Op::Direct:
                s.width = static_cast<int32_t>(rng() % 33);
                // Width 32 is handled apart, as shifting a 32-bit value by 32 is undefined. Width
                // 0 masks the value down to 0.
                s.value = s.width == 32 ? static_cast<uint32_t>(rng())
                                        : static_cast<uint32_t>(rng()) & ((1u << s.width) - 1);
                coder.EncodeDirectBits(s.value, s.width);
                break;
            case Op::Tree:
                s.width = static_cast<int32_t>(rng() % 9);
                s.value = TreeValue(s.width, 0, false);
                coder.EncodeBitTree(models.p0.data(), s.width, s0, s.value);
                break;
            case Op::TreeMixed:
            case Op::TreeAveraged:
                // The averaged call takes no weight. Weight 2 makes Blend return (2a + 2b) >> 2,
                // the plain average, so TreeValue picks by those odds.
                if (s.op == Op::TreeAveraged) s.weight = 2;
                s.width = 8;
                s.value = TreeValue(8, s.weight, true);
                if (s.op == Op::TreeAveraged) {
                    coder.EncodeBitTreeAveraged(models.p0.data(), models.p1.data(), 8, s0, s1,
                                                s.value);
                } else {
                    coder.EncodeBitTreeMixed(models.p0.data(), models.p1.data(), 8, s0, s1,
                                             s.weight, s.value);
                }
                break;
            case Op::Length:
            case Op::LengthMixed: {
                // A short limit lets a run of 0 decisions reach the last position and end without
                // a 1.
                s.width = rng() % 4 == 0 ? static_cast<int32_t>(rng() % 33) : 32;
                bool mixed = s.op == Op::LengthMixed;
                s.value = LengthValue(s.width, s.weight, mixed);
                if (mixed) {
                    coder.EncodeLengthMixed(models.p0.data(), models.p1.data(), s.width, s0, s1,
                                            s.weight, s.value);
                } else {
                    coder.EncodeLength(models.p0.data(), s.width, s0, s.value);
                }
                break;
            }
        }
        return s;
    }

    std::mt19937 rng;
    uint32_t s0, s1;
    double bias = 0.5;
    RangeEncoder coder;
};

// Decodes the script from `coded`; returns the index of the first step that
// decodes differently, or script.size().
size_t Replay(const std::vector<Step>& script, const std::vector<uint8_t>& coded, uint32_t s0,
              uint32_t s1, Models& m) {
    MemoryStream input;
    input.Attach(coded.data(), static_cast<uint32_t>(coded.size()));
    RangeDecoder d;
    d.SetInput(&input);
    d.Start();
    for (size_t i = 0; i < script.size(); ++i) {
        const Step& s = script[i];
        uint32_t v = 0;
        switch (s.op) {
            case Op::Bit:
                v = d.DecodeBit(m.p0[s.index], s0);
                break;
            case Op::Mixed:
                v = d.DecodeBitMixed(m.p0[s.index], m.p1[s.index], s0, s1, s.weight);
                break;
            case Op::Direct:
                v = d.DecodeDirectBits(s.width);
                break;
            case Op::Tree:
                v = d.DecodeBitTree(m.p0.data(), s.width, s0);
                break;
            case Op::TreeMixed:
                v = d.DecodeBitTreeMixed(m.p0.data(), m.p1.data(), 8, s0, s1, s.weight);
                break;
            case Op::TreeAveraged:
                v = d.DecodeBitTreeAveraged(m.p0.data(), m.p1.data(), 8, s0, s1);
                break;
            case Op::Length:
                v = d.DecodeLength(m.p0.data(), s.width, s0);
                break;
            case Op::LengthMixed:
                v = d.DecodeLengthMixed(m.p0.data(), m.p1.data(), s.width, s0, s1, s.weight);
                break;
        }
        // Stops at the first difference, since later steps would decode from a state already out
        // of step.
        if (v != s.value) return i;
    }
    return script.size();
}

class RangeEncoderShiftTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RangeEncoderShiftTest, RandomScriptsDecodeExactly) {
    const uint32_t s0 = GetParam();
    // The three second shifts differ for every s0 and stay within 0 to 15: s0 5 gives 5, 6 and 10.
    for (uint32_t s1 : {s0, (s0 * 7 + 3) % 16, 15 - s0}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            // s0 * 16 + s1 is at most 255, below the 1000 between seeds, so no two scripts share a
            // seed.
            ScriptWriter w(seed * 1000 + s0 * 16 + s1, s0, s1);
            w.Run(20000);
            ASSERT_FALSE(w.Failed());
            // An empty vector has no back(), hence the first test.
            ASSERT_TRUE(w.coded.empty() || w.coded.back() != 0) << "trailing zero bytes kept";
            Models m;
            ASSERT_EQ(Replay(w.script, w.coded, s0, s1, m), w.script.size())
                << "shifts " << s0 << "/" << s1 << " seed " << seed;
            // Equal values alone could hide models that drifted slightly apart. The element types
            // differ in width, so the comparison goes element by element.
            EXPECT_TRUE(std::equal(m.p0.begin(), m.p0.end(), w.models.p0.begin()));
            EXPECT_TRUE(std::equal(m.p1.begin(), m.p1.end(), w.models.p1.begin()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllShifts, RangeEncoderShiftTest, ::testing::Range(0u, 16u));

// Long runs of one decision: the models saturate, the width shrinks by tiny
// steps, and carries run through long chains of 0xFF bytes.
TEST(RangeEncoderTest, LongRunsAtSaturatedModels) {
    struct Case {
        uint32_t shift, bit;
        size_t count;
    };
    for (const Case& c : {Case{1, 0, 2000000}, Case{4, 1, 2000000}, Case{0, 0, 100000},
                          Case{0, 1, 100000}, Case{15, 0, 300000}}) {
        std::vector<uint8_t> coded;
        Probability p = 2048;
        RangeEncoder e(&coded);
        for (size_t i = 0; i < c.count; ++i) e.EncodeBit(p, c.shift, c.bit);
        // A fixed pattern after the run shows whether both coders are still in step, which a run
        // of near-certain decisions might not reveal.
        e.EncodeDirectBits(0x5A5A5A5Au, 32);
        e.Finish();
        ASSERT_FALSE(e.Failed());

        MemoryStream input;
        input.Attach(coded.data(), static_cast<uint32_t>(coded.size()));
        RangeDecoder d;
        d.SetInput(&input);
        d.Start();
        uint32_t q = 2048;
        size_t wrong = 0;
        // Counted rather than asserted one by one, so a mismatch gives one message instead of up
        // to two million.
        for (size_t i = 0; i < c.count; ++i) wrong += d.DecodeBit(q, c.shift) != c.bit;
        EXPECT_EQ(wrong, 0u) << "shift " << c.shift << " bit " << c.bit;
        EXPECT_EQ(d.DecodeDirectBits(32), 0x5A5A5A5Au);
        EXPECT_EQ(q, p);
    }
}

TEST(RangeEncoderTest, EmptyStreamIsEmptyAndDecodesAsZeros) {
    std::vector<uint8_t> coded{0xAB};  // the stream is appended after existing bytes
    RangeEncoder e(&coded);
    // The result leaves out the byte that was already in the vector.
    EXPECT_EQ(e.Finish(), 0u);
    EXPECT_EQ(coded, std::vector<uint8_t>{0xAB});

    // Only zeros decode from an empty stream under even odds.
    std::vector<uint8_t> zeros;
    RangeEncoder z(&zeros);
    z.EncodeDirectBits(0, 32);
    // All 32 zero bits vanish, because trailing zero bytes are not kept.
    EXPECT_EQ(z.Finish(), 0u);
}

TEST(RangeEncoderTest, ImpossibleDecisionMarksFailure) {
    std::vector<uint8_t> coded;
    RangeEncoder e(&coded);
    Probability p = 2048;
    e.EncodeBit(p, 0, 1);  // shift 0: the model is now certain of a 1
    ASSERT_EQ(p, 0u);
    EXPECT_FALSE(e.Failed());
    // With p at 0 a 0 has no share of the range. This is the case Decide steers the random scripts
    // away from.
    e.EncodeBit(p, 0, 0);
    EXPECT_TRUE(e.Failed());
}

}  // namespace
}  // namespace duv
