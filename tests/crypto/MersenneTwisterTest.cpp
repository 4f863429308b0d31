#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "crypto/MersenneRefill.h"
#include "crypto/MersenneTwister.h"
#include "crypto/Mt19937Reference.h"
#include "platform/Win32.h"

namespace duv {
namespace {

using test::LoadedMt19937;
using test::MtState;
using test::SeedBy69069;

constexpr int kRefills = 5;
constexpr int kOutputs = kRefills * 624 + 17;

// Every property below must hold for the plain and for the SIMD refill.
class MersenneTwisterForm : public ::testing::TestWithParam<int32_t> {
  protected:
    MersenneTwister Make() const {
        MersenneTwister mt;
        mt.SetUseSimd(GetParam());
        return mt;
    }
};

INSTANTIATE_TEST_SUITE_P(Refill, MersenneTwisterForm, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Simd" : "Plain"; });

TEST_P(MersenneTwisterForm, DefaultSeedGivesThePublishedOutputs) {
    const uint32_t published[] = {2867219139u, 1585203162u, 3113124129u, 2953900839u, 2463794868u};
    MersenneTwister fresh = Make();
    MersenneTwister seeded = Make();
    seeded.Seed(12345);
    seeded.SeedDefault();
    for (uint32_t expected : published) {
        EXPECT_EQ(fresh.Next(), expected);
        EXPECT_EQ(seeded.Next(), expected);
    }
}

TEST_P(MersenneTwisterForm, SeedMatchesStdMt19937OverSeveralRefills) {
    for (uint32_t seed : {kDefaultSeed, 0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x9E3779B9u}) {
        MersenneTwister mt = Make();
        mt.Seed(seed);
        std::mt19937 reference = LoadedMt19937(SeedBy69069(seed));
        for (int i = 0; i < kOutputs; ++i) {
            ASSERT_EQ(mt.Next(), reference()) << "seed " << seed << " output " << i;
        }
    }
}

// Outputs 624 and 625 straddle the first refill after seeding; a copy taken
// anywhere, including with the block used up, continues its source.
TEST_P(MersenneTwisterForm, CopiesContinueTheSourceAcrossRefills) {
    std::mt19937 reference = LoadedMt19937(SeedBy69069(kDefaultSeed));
    std::vector<uint32_t> expected(6 * 624);
    for (uint32_t& word : expected) word = reference();

    for (size_t taken : {size_t{0}, size_t{1}, size_t{623}, size_t{624}, size_t{625}, size_t{1247},
                         size_t{1248}}) {
        MersenneTwister source = Make();
        for (size_t i = 0; i < taken; ++i) ASSERT_EQ(source.Next(), expected[i]);
        MersenneTwister copy(source);
        MersenneTwister assigned = Make();
        assigned.Seed(99);
        assigned = source;
        for (size_t i = taken; i < taken + 1300; ++i) {
            ASSERT_EQ(copy.Next(), expected[i]) << "copy after " << taken << ", output " << i;
            ASSERT_EQ(assigned.Next(), expected[i]) << "assigned after " << taken;
        }
        EXPECT_EQ(source.Next(), expected[taken]);
    }
}

// NextEight from any position, including those where the eight straddle a
// refill, hands out what eight Next calls would.
TEST_P(MersenneTwisterForm, NextEightEqualsEightNext) {
    std::mt19937 reference = LoadedMt19937(SeedBy69069(kDefaultSeed));
    std::vector<uint32_t> expected(4 * 624);
    for (uint32_t& word : expected) word = reference();
    for (size_t start : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{615}, size_t{616},
                         size_t{617}, size_t{620}, size_t{623}, size_t{624}, size_t{1247}}) {
        MersenneTwister mt = Make();
        for (size_t i = 0; i < start; ++i) mt.Next();
        for (size_t at = start; at + 8 <= start + 640; at += 8) {
            uint32_t eight[8];
            mt.NextEight(eight);
            ASSERT_EQ(std::vector<uint32_t>(eight, eight + 8),
                      std::vector<uint32_t>(expected.begin() + at, expected.begin() + at + 8))
                << "start " << start << " at " << at;
        }
        EXPECT_EQ(mt.Next(), expected[start + 640]);
    }
}

TEST_P(MersenneTwisterForm, SeedArrayOfFullStateIsTakenVerbatim) {
    std::mt19937 fill(7);
    MtState state;
    for (uint32_t& word : state) word = fill();
    MersenneTwister mt = Make();
    mt.SeedArray(state.data(), 624);
    std::mt19937 reference = LoadedMt19937(state);
    for (int i = 0; i < kOutputs; ++i) ASSERT_EQ(mt.Next(), reference()) << "output " << i;

    // Only the top bit of word 0 takes part in the twist.
    MtState changed = state;
    changed[0] ^= 0x7FFFFFFFu;
    MersenneTwister a = Make(), b = Make();
    a.SeedArray(state.data(), 624);
    b.SeedArray(changed.data(), 624);
    for (int i = 0; i < kOutputs; ++i) ASSERT_EQ(a.Next(), b.Next()) << "output " << i;
}

// Short arrays repeat cyclically; words past the 624th are not read.
TEST_P(MersenneTwisterForm, SeedArrayRepeatsShortArrays) {
    std::mt19937 fill(8);
    std::vector<uint32_t> words(700);
    for (uint32_t& word : words) word = fill();
    for (int32_t count : {1, 2, 5, 623, 624, 700}) {
        MtState state;
        for (size_t i = 0; i < state.size(); ++i) state[i] = words[i % size_t(count)];
        MersenneTwister mt = Make();
        mt.SeedArray(words.data(), count);
        std::mt19937 reference = LoadedMt19937(state);
        for (int i = 0; i < 2 * 624 + 1; ++i) {
            ASSERT_EQ(mt.Next(), reference()) << "count " << count << " output " << i;
        }
    }
}

// An empty array gives nothing to repeat; the generator carries on untouched
// rather than dividing by zero or reading the pointer.
TEST_P(MersenneTwisterForm, SeedArrayWithoutWordsChangesNothing) {
    MersenneTwister mt = Make();
    MersenneTwister untouched = Make();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(mt.Next(), untouched.Next());
    mt.SeedArray(nullptr, 0);
    mt.SeedArray(nullptr, -5);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(mt.Next(), untouched.Next());
}

// Both refill forms agree on arbitrary states, including degenerate ones.
TEST(MersenneTwister, PlainAndSimdRefillsAgree) {
    std::mt19937 fill(9);
    for (int trial = 0; trial < 6; ++trial) {
        MtState state;
        for (uint32_t& word : state) word = trial == 0 ? 0 : trial == 1 ? ~0u : fill();
        MersenneTwister plain, simd;
        plain.SetUseSimd(0);
        simd.SetUseSimd(1);
        plain.SeedArray(state.data(), 624);
        simd.SeedArray(state.data(), 624);
        for (int i = 0; i < 20 * 624; ++i) {
            ASSERT_EQ(plain.Next(), simd.Next()) << "trial " << trial << " output " << i;
        }
    }
}

// Each refill form on its own, block after block, against std::mt19937
// loaded with the same state: the class runs only the widest form the
// processor has, so the narrower vector form is checked here.
TEST(MersenneTwister, EveryRefillFormGivesTheReferenceBlocks) {
    using Refill = void (*)(uint32_t*, uint32_t*);
    struct Form {
        const char* name;
        Refill refill;
        bool runs;
    };
    const Form forms[] = {
        {"plain", RefillPlain, true},
#ifdef DUV_MT_VECTOR
        {"sse2", RefillSse2, CpuHasSse2() == 1},
        {"avx2", RefillAvx2, CpuHasAvx2() == 1},
#endif
    };
    std::mt19937 fill(13);
    for (int trial = 0; trial < 4; ++trial) {
        MtState start;
        for (uint32_t& word : start) word = trial == 0 ? 0 : trial == 1 ? ~0u : fill();
        for (const Form& form : forms) {
            if (!form.runs) continue;
            std::mt19937 reference = LoadedMt19937(start);
            uint32_t state[625];
            std::copy(start.begin(), start.end(), state);
            state[624] = 0xA5A5A5A5u;  // the sentinel's value before a refill is never read
            uint32_t output[624];
            for (int block = 0; block < 4; ++block) {
                form.refill(state, output);
                for (int i = 0; i < 624; ++i) {
                    ASSERT_EQ(output[i], reference())
                        << form.name << " trial " << trial << " block " << block << " word " << i;
                }
            }
        }
    }
}

TEST(MersenneTwister, UseSimdRecordsWhatTheMachineOffers) {
    MersenneTwister mt;
    const int32_t offered = mt.UsesSimd();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(offered, CpuHasSse2());
#else
    EXPECT_EQ(offered, 0);
#endif
    mt.SetUseSimd(1);
    EXPECT_EQ(mt.UsesSimd(), offered);
    mt.SetUseSimd(0);
    EXPECT_EQ(mt.UsesSimd(), 0);
    MersenneTwister copy;
    copy = mt;
    EXPECT_EQ(copy.UsesSimd(), 0);
}

}  // namespace
}  // namespace duv
