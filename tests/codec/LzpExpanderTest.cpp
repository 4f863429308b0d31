/*
 * Runs LzpExpander on hand-made streams and checks the bytes it writes, the table it leaves behind
 * and the input it refuses. The tests go through Lzp::Expand, which codes a list of steps with
 * WriteLzp, attaches the result to a MemoryStream and expands it into a block. The table maps the
 * two bytes before a position to the latest position they preceded, and a match copies from there,
 * so each step depends on the entries left by earlier ones. The random test builds its steps and
 * their expected output together in ReferenceLzp, then compares both the output and the whole
 * table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "codec/CodecStreams.h"
#include "codec/LzpExpander.h"
#include "stream/GflException.h"
#include "support/TestInputs.h"

namespace duv {
namespace {

using test::kNoMatch;
using test::LzpStep;
using test::WriteLzp;

// Only the constructor clears the table, to -1 for a context not yet seen, so a test can plant an
// entry before it calls Expand.
struct Lzp {
    std::vector<int32_t> table = std::vector<int32_t>(kLzpTableEntries);
    std::vector<uint8_t> out;

    Lzp() { ClearLzpTable(table.data()); }

    // Expands `steps` over `literals` into a block of blockSize bytes.
    void Expand(const std::vector<LzpStep>& steps, const std::string& literals,
                uint32_t blockSize) {
        std::vector<uint8_t> coded = WriteLzp(steps);
        MemoryStream stream;
        stream.Attach(coded.data(), static_cast<uint32_t>(coded.size()));
        // The texts here are plain letters, so a position left unwritten shows up as 0xEE in the
        // comparison.
        out.assign(blockSize, 0xEE);
        LzpExpander(table.data())
            .Expand(out.data(), reinterpret_cast<const uint8_t*>(literals.data()),
                    static_cast<uint32_t>(literals.size()), stream, blockSize);
    }
    std::string Text() const { return std::string(out.begin(), out.end()); }
};

uint32_t Ctx(char older, char newer) {
    // Going through uint8_t keeps a char of 0x80 or above from sign-extending into the other byte.
    // Ctx('a', 'b') is 0x6162.
    return static_cast<uint32_t>(static_cast<uint8_t>(older)) << 8 | static_cast<uint8_t>(newer);
}

TEST(LzpExpander, LiteralRunThatFillsTheBlockDecodesNoMatch) {
    // Nothing before the last context was seen, so a match would be rejected.
    Lzp lzp;
    lzp.Expand({{6, kNoMatch}}, "abcdef", 6);
    EXPECT_EQ(lzp.Text(), "abcdef");
    EXPECT_EQ(lzp.table[0], 0);
    EXPECT_EQ(lzp.table['a'], 1);
    EXPECT_EQ(lzp.table[Ctx('a', 'b')], 2);
    EXPECT_EQ(lzp.table[Ctx('d', 'e')], 5);
    // An entry is written when a byte is placed after its context. Nothing follows "ef", so it
    // keeps the cleared value.
    EXPECT_EQ(lzp.table[Ctx('e', 'f')], -1);
}

TEST(LzpExpander, MatchFromTheLastByteRepeatsIt) {
    // "aaa": the context "aa" last occurred at 2 = pos - 1; coded length 0 copies 64.
    Lzp lzp;
    // Source 2 and destination 3 overlap, so each copied byte must be written before the next is
    // read. The block ends at 3 + 64 = 67.
    lzp.Expand({{3, 0}, {0, kNoMatch}}, "aaa", 67);
    EXPECT_EQ(lzp.Text(), std::string(67, 'a'));
    EXPECT_EQ(lzp.table[Ctx('a', 'a')], 66);
}

TEST(LzpExpander, TableHoldsPositionsOfCopiedBytes) {
    // At pos 6 the context "ab" was last seen before pos 2.
    Lzp lzp;
    std::string lits = "abcdab";
    // Six literals, 1 + 64 = 65 copied bytes and the "Q" make 72.
    lzp.Expand({{6, 1}, {1, kNoMatch}}, lits + "Q", 72);
    std::string expect = "abcdab";
    // From i = 4 on this reads characters the loop itself appended, which repeats "cdab".
    for (int i = 0; i < 65; ++i) expect += expect[2 + i];
    expect += 'Q';
    EXPECT_EQ(lzp.Text(), expect);
    // The copied bytes sit at 6..70 and their contexts point there, not at 2..66.
    EXPECT_EQ(lzp.table[Ctx(expect[69], expect[70])], 71);
    EXPECT_EQ(lzp.table[Ctx(expect[68], expect[69])], 70);
    for (size_t q = 2; q < expect.size(); ++q) {
        int32_t last = lzp.table[Ctx(expect[q - 2], expect[q - 1])];
        EXPECT_GE(last, static_cast<int32_t>(q));
        EXPECT_GE(last, 66);  // every context of the text recurs in the copy
    }
}

TEST(LzpExpander, UsesEntriesLeftByAnEarlierBlockOnlyBelowPos) {
    struct Case {
        int32_t entry;
        bool accepted;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {70000, false}, {-1, false}};
    for (const Case& c : cases) {
        Lzp lzp;
        // The literals "ab" set only the entries of contexts 0 and 'a', so this one is still in
        // place for the match at position 2. Entry 0 repeats "ab" and entry 1 repeats "b"; entry 2
        // would be the byte about to be written.
        lzp.table[Ctx('a', 'b')] = c.entry;
        if (c.accepted) {
            lzp.Expand({{2, 0}}, "ab", 66);
            std::string expect = "ab";
            for (int i = 0; i < 64; ++i) expect += expect[c.entry + i];
            EXPECT_EQ(lzp.Text(), expect);
        } else {
            try {
                lzp.Expand({{2, 0}}, "ab", 66);
                ADD_FAILURE() << "entry " << c.entry << " accepted";
            } catch (const GflException& e) {
                EXPECT_EQ(e.code, 5u);
            }
        }
    }
}

// The second literal run fits its block, 3 + 64 + 2 = 69, but finds one literal left of the two it
// needs. The match past the block ends at 67, one byte beyond 66. At the start of a block context
// 0 still holds -1, so there is no source.
TEST(LzpExpander, RejectsRunsAndMatchesPastTheirBuffers) {
    struct Case {
        const char* what;
        std::vector<LzpStep> steps;
        std::string literals;
        uint32_t blockSize;
    } cases[] = {
        {"literal run past the literals", {{5, kNoMatch}}, "abcd", 5},
        {"literal run past the block", {{5, kNoMatch}}, "abcde", 4},
        {"second literal run past the literals", {{3, 0}, {2, kNoMatch}}, "aaab", 69},
        {"match past the block", {{3, 0}}, "aaa", 66},
        {"match past the block by its whole length", {{3, 0xFFFFFFFF}}, "aaa", 1000},
        {"match at the start of the block", {{0, 0}}, "", 64},
        {"huge literal run", {{0x80000000, kNoMatch}}, "a", 1},
    };
    for (const auto& c : cases) {
        Lzp lzp;
        try {
            lzp.Expand(c.steps, c.literals, c.blockSize);
            ADD_FAILURE() << c.what << " accepted";
        } catch (const GflException& e) {
            EXPECT_EQ(e.code, 5u) << c.what;
        }
    }
}

TEST(LzpExpander, EmptyBlockReadsNothing) {
    Lzp lzp;
    lzp.Expand({}, "", 0);
    EXPECT_TRUE(lzp.out.empty());
}

// The expansion as one loop over single bytes, driven by chosen lengths.
struct ReferenceLzp {
    std::vector<uint8_t> dst;
    std::vector<int32_t> table = std::vector<int32_t>(kLzpTableEntries, -1);
    uint32_t ctx = 0;

    void Put(uint8_t byte) {
        // Set before the push, while dst.size() is still this byte's own position and ctx still
        // the two bytes before it.
        table[ctx] = static_cast<int32_t>(dst.size());
        dst.push_back(byte);
        ctx = ((ctx << 8) | byte) & 0xFFFF;
    }
    int32_t Source() const { return table[ctx]; }
};

TEST(LzpExpander, MatchesAByteWiseReferenceOnRandomSteps) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
        test::TestRandom gen(seed);
        std::string literals(20000, '\0');
        for (char& c : literals) c = static_cast<char>('a' + gen() % (seed % 4 + 2));
        ReferenceLzp ref;
        std::vector<LzpStep> steps;
        uint32_t lit = 0;
        while (ref.dst.size() < 200000) {
            // A literal run, lengthened until its context has a source.
            uint32_t first = lit;
            uint32_t run = gen() % 4 == 0 ? 0 : gen() % 40;
            for (uint32_t i = 0; i < run && lit < literals.size(); ++i) ref.Put(literals[lit++]);
            while (ref.Source() < 0 && lit < literals.size()) ref.Put(literals[lit++]);
            // A step without a match has to be the last one, since its literals must complete the
            // block.
            if (ref.Source() < 0 || gen() % 50 == 0) {
                steps.push_back({lit - first, kNoMatch});
                break;
            }
            uint32_t code = gen() % 8 == 0 ? gen() % 3000 : gen() % 50;
            steps.push_back({lit - first, code});
            // Read once before copying, because the first Put overwrites this same table entry
            // with the current position.
            uint32_t src = static_cast<uint32_t>(ref.Source());
            for (uint32_t i = 0; i < code + kLzpMinMatch; ++i) {
                uint8_t byte = ref.dst[src + i];
                ref.Put(byte);
            }
        }

        Lzp lzp;
        lzp.Expand(steps, literals.substr(0, lit), static_cast<uint32_t>(ref.dst.size()));
        ASSERT_EQ(lzp.out, ref.dst) << "seed " << seed;
        // Equal tables also show that contexts never followed by a byte stay at -1.
        ASSERT_EQ(lzp.table, ref.table) << "seed " << seed;
    }
}

}  // namespace
}  // namespace duv
