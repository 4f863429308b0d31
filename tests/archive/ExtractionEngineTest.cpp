// The extraction engine against the sequential reader: archives of every
// writer option combination, members whose blocks need LZP entries of earlier
// blocks or members (hand-built: the writer never makes them), subsets of a
// solid archive's members that start inside blocks, and damage, at 1, 2, 3
// and 8 decoder threads. Every member's bytes and outcome, and the order of
// the sink's calls, are the sequential reader's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ArchiveFixtures.h"
#include "DependentArchives.h"
#include "EngineFixtures.h"
#include "LiteralBlocks.h"
#include "archive/ArchiveFormat.h"
#include "archive/ExtractionPlan.h"
#include "codec/BlockFormat.h"
#include "codec/CodecStreams.h"
#include "crypto/CipherRuns.h"
#include "crypto/GcaCipher.h"
#include "stream/ReadFailure.h"
#include "writer/ArchiveLayout.h"
#include "writer/GcaWriter.h"

namespace duv::test {
namespace {

const unsigned kThreadCounts[] = {1, 2, 3, 8};
constexpr uint32_t kSmallBlock = 4096;

// Sizes so solid members start inside blocks, some are empty and some span
// many blocks.
std::vector<WriterMember> Members() {
    const size_t sizes[] = {3 * kSmallBlock + 123, 700, 0, 5 * kSmallBlock, 17, 0, 0x1801, 1};
    std::vector<WriterMember> members;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        WriterMember m;
        m.name = "dir\\m" + std::to_string(i);
        m.data = i == 3 ? Pattern(sizes[i], 9) : TextLike(sizes[i], uint32_t(i + 1));
        members.push_back(std::move(m));
    }
    return members;
}

void ExpectEngineMatches(EngineArchive& archive, const std::vector<uint32_t>& members) {
    const std::vector<Outcome> expected = archive.Sequential(members);
    for (unsigned threads : kThreadCounts) {
        ReadResult run;
        const std::vector<Outcome> got = archive.Engine(members, threads, &run);
        EXPECT_TRUE(run.Ok()) << threads << " threads: " << run.message;
        ASSERT_EQ(got.size(), expected.size()) << threads << " threads";
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_TRUE(got[k] == expected[k])
                << threads << " threads, member " << members[k] << ": error " << int(got[k].error)
                << " (" << got[k].message << ") against " << int(expected[k].error) << " ("
                << expected[k].message << ")";
        }
    }
}

// variant (0: GCA0, 1: GCA1, 2: GCA3, 3: GCA3 solid), forward, header
// compressed, header enciphered, data coded, data enciphered
using Combination = std::tuple<int, bool, bool, bool, bool, bool>;

class EngineRoundTrip : public ::testing::TestWithParam<Combination> {};

TEST_P(EngineRoundTrip, EveryMemberIsTheSequentialReaders) {
    const auto& [variant, forward, packed, enciphered, coded, encrypted] = GetParam();
    WriterOptions o;
    o.variant = variant == 0   ? ArchiveVariant::Gca0
                : variant == 1 ? ArchiveVariant::Gca1
                               : ArchiveVariant::Gca3;
    o.solid = variant == 3;
    o.forward = forward || variant >= 2;
    o.compressHeader = packed;
    o.encipherHeader = enciphered;
    o.compressData = coded;
    o.encryptData = encrypted;
    o.passphrase = "engine";
    o.blockSize = kSmallBlock;
    const auto members = Members();
    EngineArchive archive(GcaWriter(o).WriteToMemory(members), "engine");
    ASSERT_EQ(archive.Count(), members.size());
    const std::vector<Outcome> expected = archive.Sequential(archive.All());
    for (size_t i = 0; i < members.size(); ++i) {
        ASSERT_EQ(expected[i].error, ReadError::None) << i;
        ASSERT_EQ(expected[i].bytes, members[i].data) << i;
    }
    ExpectEngineMatches(archive, archive.All());
}

INSTANTIATE_TEST_SUITE_P(AllOptions, EngineRoundTrip,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Bool(),
                                            ::testing::Bool(), ::testing::Bool(), ::testing::Bool(),
                                            ::testing::Bool()));

// Subsets and orders of a solid archive's members: each member either goes on
// in the block decoded last or starts again at the block it begins in.
TEST(EngineSolid, MembersTakenInAnyOrderAreTheSequentialReaders) {
    for (bool encrypted : {false, true}) {
        WriterOptions o;
        o.variant = ArchiveVariant::Gca1;
        o.encryptData = encrypted;
        o.blockSize = kSmallBlock;
        EngineArchive archive(GcaWriter(o).WriteToMemory(Members()), "");
        const std::vector<std::vector<uint32_t>> orders = {{1, 3, 4},
                                                           {4},
                                                           {0, 2, 3},
                                                           {6, 7},
                                                           {3, 1, 0},
                                                           {2, 5},
                                                           {1, 1},
                                                           {0, 1, 2, 3, 4, 5, 6, 7},
                                                           {7, 6, 5, 4, 3, 2, 1, 0}};
        for (const auto& order : orders) ExpectEngineMatches(archive, order);
    }
}

// Many small members of an ordinary archive go through the workers like the
// blocks of one member.
TEST(EngineOrdinary, ManySmallMembers) {
    WriterOptions o;
    o.encryptData = true;
    std::vector<WriterMember> members;
    for (int i = 0; i < 600; ++i) {
        WriterMember m;
        m.name = "f" + std::to_string(i);
        m.data = TextLike(size_t(i % 37) * 41, uint32_t(i));
        members.push_back(std::move(m));
    }
    EngineArchive archive(GcaWriter(o).WriteToMemory(members), "");
    ExpectEngineMatches(archive, archive.All());
}

// Blocks of the largest size among many small ones: on one or two threads
// what is read ahead reaches the memory bound, so the engine waits for the
// blocks in flight and gives back idle slots' buffers before it reads on.
TEST(EngineOrdinary, LargeBlocksAmongSmallOnesReachTheBound) {
    std::vector<WriterMember> members;
    std::mt19937 random(5);
    for (int i = 0; i < 120; ++i) {
        WriterMember m;
        m.name = "f" + std::to_string(i);
        if (i % 20 == 3) {
            m.data = TextLike(kMaxBwtLength, uint32_t(i));
        } else if (i % 20 == 13) {
            m.data.resize(kMaxBwtLength);  // noise: a stored block
            for (uint8_t& b : m.data) b = uint8_t(random());
        } else {
            m.data = TextLike(size_t(i % 7) * 300, uint32_t(i));
        }
        members.push_back(std::move(m));
    }
    EngineArchive archive(GcaWriter(WriterOptions{}).WriteToMemory(members), "");
    const std::vector<Outcome> expected = archive.Sequential(archive.All());
    for (unsigned threads : {1u, 2u}) {
        ReadResult run;
        EXPECT_EQ(archive.Engine(archive.All(), threads, &run), expected) << threads << " threads";
        EXPECT_TRUE(run.Ok()) << run.message;
    }
}

// Long members late in the list, among small ones: their first blocks are
// read ahead of the members before them, and a member of more blocks than
// are read early is read on from where they end, under the key stream as it
// stands there. Damage in a block read early, in the block after the last
// one read early, and an archive cut inside a long member fail as in the
// sequential reader, for lists in archive order, reversed, with a member
// twice and with a member left out.
TEST(EngineOrdinary, LongMembersReadEarlyAreTheSequentialReaders) {
    const uint32_t kLong = uint32_t(ExtractionPlan::kEarlyReadSize);
    const size_t sizes[] = {700, 5000, 0, kLong + 9000, 300, 2 * kLong, 12, kLong, 40000, 3};
    std::vector<WriterMember> members;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        WriterMember m;
        m.name = "m" + std::to_string(i);
        m.data = TextLike(sizes[i], uint32_t(i + 7));
        members.push_back(std::move(m));
    }
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "enciphered" : "plain");
        WriterOptions o;
        o.encryptData = encrypted;
        o.blockSize = 64 << 10;  // the long members hold several blocks each
        EngineArchive clean(GcaWriter(o).WriteToMemory(members), "");
        const ArchiveIndex index = *clean.reader->Snapshot();
        const uint64_t longStart = index.memberOffsets[5];
        const uint64_t longEnd = index.memberOffsets[6];
        std::vector<Bytes> files = {clean.file};
        // Member 5 is the longest (eight blocks), so its blocks are read
        // early first, one per thread. Damage in its first block and in the
        // middle of its data (read early on eight threads, the first block
        // read in turn on three), and the archive cut there.
        for (uint64_t at : {longStart + 100, longStart + (longEnd - longStart) * 7 / 16}) {
            Bytes file = clean.file;
            file[at] ^= 0x21;
            files.push_back(std::move(file));
        }
        files.emplace_back(clean.file.begin(),
                           clean.file.begin() + longStart + (longEnd - longStart) * 7 / 16);
        for (size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE(f);
            EngineArchive archive(files[f], "");
            const std::vector<uint32_t> all = archive.All();
            const std::vector<uint32_t> reversed(all.rbegin(), all.rend());
            const std::vector<std::vector<uint32_t>> lists = {
                all, reversed, {7, 1, 5, 5, 3}, {0, 1, 3, 4, 6, 7, 8, 9}};
            for (const std::vector<uint32_t>& list : lists) {
                SCOPED_TRACE(::testing::PrintToString(list));
                ExpectEngineMatches(archive, list);
            }
        }
    }
}

// The table a run leaves is the one the sequential reader holds after the
// same members, whether the list ends in a member of many blocks, of one, or
// of none (the engine keeps no entries of a member's last block unless they
// are the ones left at the end).
TEST(EngineOrdinary, TheRunLeavesTheSequentialReadersTable) {
    WriterOptions o;
    o.blockSize = kSmallBlock;
    std::vector<WriterMember> members = Members();
    EngineArchive archive(GcaWriter(o).WriteToMemory(members), "");
    const std::vector<std::vector<uint32_t>> lists = {
        {0}, {1}, {0, 1}, {1, 0}, {1, 2}, {0, 2, 5}, {4, 3}, {3, 4, 6, 7}, archive.All()};
    for (const std::vector<uint32_t>& list : lists) {
        SCOPED_TRACE(::testing::PrintToString(list));
        EngineArchive sequential(archive.file, "");
        const int32_t* start = sequential.reader->LzpTable();
        for (unsigned threads : kThreadCounts) {
            std::vector<int32_t> table(start, start + kLzpTableEntries);
            ExtractionEngine engine(archive.source, archive.reader->Snapshot());
            CollectingSink sink;
            EngineOptions options;
            options.threads = threads;
            options.lzpTable = table.data();
            ASSERT_TRUE(engine.Run(list, sink, options).Ok());
            if (threads == kThreadCounts[0]) {
                for (uint32_t i : list) {
                    std::vector<uint8_t> bytes(members[i].data.size() + 1);
                    ASSERT_EQ(sequential.reader->ExtractToBuffer(int32_t(i), bytes.data()), 1);
                }
            }
            const int32_t* expected = sequential.reader->LzpTable();
            EXPECT_TRUE(std::equal(table.begin(), table.end(), expected)) << threads << " threads";
        }
    }
}

// --- Blocks that copy through LZP entries of earlier blocks ---------------

std::vector<DependentCase> DependentCases() {
    const Bytes dependent = DependentBytes();
    std::vector<DependentCase> cases;
    for (bool encrypted : {false, true}) {
        // One member: block 1 reads block 0's entry.
        cases.push_back({"within a member",
                         false,
                         encrypted,
                         {Concat({SettingBlock(), DependentBlock()})},
                         {Concat({Text("abc"), dependent})}});
        // A solid archive: member 1 starts inside block 0 and ends in block 1.
        Bytes all = Concat({Text("abc"), dependent});
        cases.push_back({"solid across blocks",
                         true,
                         encrypted,
                         {SettingBlock(), DependentBlock()},
                         {Bytes(all.begin(), all.begin() + 2), Bytes(all.begin() + 2, all.end())}});
    }
    return cases;
}

TEST(EngineDependentBlocks, FinishInOrderOnTheSequentialTable) {
    for (const DependentCase& c : DependentCases()) {
        SCOPED_TRACE(std::string(c.label) + (c.encrypted ? ", enciphered" : ""));
        EngineArchive archive(DependentArchive(c), "");
        ASSERT_EQ(archive.Count(), c.expected.size());
        const std::vector<Outcome> sequential = archive.Sequential(archive.All());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            ASSERT_EQ(sequential[i].error, ReadError::None) << i;
            ASSERT_EQ(sequential[i].bytes, c.expected[i]) << i;
        }
        ExpectEngineMatches(archive, archive.All());
    }
}

// Member 1's only block reads an entry member 0 set. An ordinary member's
// blocks start on an empty table, so that member fails whatever was
// extracted before it (its verdict would otherwise depend on the selection
// and on the front end), in the sequential reader and the engine alike.
TEST(EngineDependentBlocks, AMemberNeverUsesAnotherMembersEntries) {
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "enciphered" : "plain");
        const DependentCase c{"across members",
                              false,
                              encrypted,
                              {SettingBlock(), Concat({StoredBlock(Text("q")), DependentBlock()})},
                              {Text("abc"), Concat({Text("q"), DependentBytes()})}};
        EngineArchive archive(DependentArchive(c), "");
        for (const std::vector<uint32_t>& members :
             {std::vector<uint32_t>{0, 1}, {1}, {1, 0, 1}, {0, 0, 1}}) {
            const std::vector<Outcome> sequential = archive.Sequential(members);
            for (size_t k = 0; k < members.size(); ++k) {
                EXPECT_EQ(sequential[k].error,
                          members[k] == 0 ? ReadError::None : ReadError::Corrupt);
            }
            ExpectEngineMatches(archive, members);
        }
    }
}

// --- Damage ------------------------------------------------------------------

Bytes CodedArchive(bool solid, bool encrypted) {
    WriterOptions o;
    o.variant = solid ? ArchiveVariant::Gca1 : ArchiveVariant::Gca0;
    o.encryptData = encrypted;
    o.blockSize = kSmallBlock;
    o.passphrase = "right";
    return GcaWriter(o).WriteToMemory(Members());
}

TEST(EngineDamage, ABadBlockFailsItsMembersOnly) {
    for (bool solid : {false, true}) {
        for (bool encrypted : {false, true}) {
            SCOPED_TRACE(std::string(solid ? "solid" : "ordinary") +
                         (encrypted ? ", enciphered" : ""));
            EngineArchive clean(CodedArchive(solid, encrypted), "right");
            const ArchiveIndex index = *clean.reader->Snapshot();
            // A byte in the middle of member 3's data (ordinary), or of the
            // data area (solid).
            const uint64_t at =
                solid ? index.dataAreaStart + (clean.file.size() - index.dataAreaStart) / 2
                      : (index.memberOffsets[3] + index.memberOffsets[4]) / 2;
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                Bytes file = clean.file;
                file[at] ^= flip;
                EngineArchive damaged(file, "right");
                const std::vector<Outcome> expected = damaged.Sequential(damaged.All());
                size_t failed = 0;
                for (const Outcome& o : expected) failed += o.error != ReadError::None;
                EXPECT_GE(failed, 1u);
                EXPECT_LT(failed, expected.size());
                ExpectEngineMatches(damaged, damaged.All());
            }
        }
    }
}

// Coded members between members whose bytes do not compress, so their
// blocks are stored ("GCF0") ones, which no decoder touches.
std::vector<WriterMember> MixedMembers() {
    std::vector<WriterMember> members;
    for (uint32_t i = 0; i < 12; ++i) {
        WriterMember m;
        m.name = "m" + std::to_string(i);
        const size_t size = 2 * kSmallBlock + 500 * i;
        m.data = i % 2 == 0 ? TextLike(size, i + 1) : Pattern(size, i + 1);
        members.push_back(std::move(m));
    }
    return members;
}

// A slot that held a damaged block and is filled again with a stored block
// delivers it as read: the stored members after the damage are intact.
TEST(EngineDamage, StoredBlocksAfterADamagedBlockAreIntact) {
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "ordinary");
        WriterOptions o;
        o.variant = solid ? ArchiveVariant::Gca1 : ArchiveVariant::Gca0;
        o.blockSize = kSmallBlock;
        EngineArchive clean(GcaWriter(o).WriteToMemory(MixedMembers()), "");
        const ArchiveIndex index = *clean.reader->Snapshot();
        std::vector<uint64_t> places;
        for (uint32_t i = 0; i < 6; i += 2) {
            places.push_back(solid ? index.dataAreaStart +
                                         (clean.file.size() - index.dataAreaStart) * (i + 1) / 12
                                   : (index.memberOffsets[i] + index.memberOffsets[i + 1]) / 2);
        }
        for (uint64_t at : places) {
            Bytes file = clean.file;
            file[at] ^= 0x40;
            EngineArchive damaged(file, "");
            const std::vector<Outcome> expected = damaged.Sequential(damaged.All());
            EXPECT_EQ(expected.back().error, ReadError::None);
            ExpectEngineMatches(damaged, damaged.All());
        }
    }
}

// The sequential reader never compares an empty member's CRC-32, whatever the
// field holds.
TEST(EngineDamage, AnEmptyMemberIsNeverCompared) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        WriterOptions o;
        o.variant = kind == 2 ? ArchiveVariant::Gca1 : ArchiveVariant::Gca0;
        o.compressData = kind != 0;
        o.blockSize = kSmallBlock;
        GcaWriter writer(o);
        GcaWriter::Parts parts = writer.WriteParts(Members());
        ASSERT_EQ(parts.records[2].size, 0u);
        parts.records[2].crc = 0x12345678;
        EngineArchive archive(writer.Assemble(writer.BuildHeader(parts), parts.data), "");
        EXPECT_EQ(archive.Sequential({2})[0].error, ReadError::None);
        ExpectEngineMatches(archive, archive.All());
        ExpectEngineMatches(archive, {2});
    }
}

// Blocks whose matches reach into what earlier blocks left in the table,
// around a block that fails. The sequential reader reads nothing of a member
// after its failure, so the blocks after the failing one leave nothing in
// the table, and the next member starts again at its own block.
TEST(EngineDamage, AFailureStopsTheMembersReadingAsInTheSequentialReader) {
    const Bytes dependent = DependentBytes();
    const Bytes setting = Text("abc");
    const Bytes all = Concat({setting, dependent});
    struct Case {
        DependentCase archive;
        std::vector<uint32_t> members;
        std::vector<ReadError> verdicts;  // the sequential reader's
    };
    const Case cases[] = {
        // Member 0 fails in its first block; its second would have set the
        // entry member 1 needs.
        {{"ordinary",
          false,
          false,
          {Concat({DependentBlock(), SettingBlock()}), DependentBlock()},
          {Concat({dependent, setting}), dependent}},
         {0, 1},
         {ReadError::Corrupt, ReadError::Corrupt}},
        // The same in one block sequence.
        {{"solid",
          true,
          false,
          {DependentBlock(), SettingBlock(), DependentBlock()},
          {Concat({dependent, setting}), dependent}},
         {0, 1},
         {ReadError::Corrupt, ReadError::Corrupt}},
        // Member 2 begins in the block member 0 ends in: the sequential
        // reader passes over member 1's byte there instead of decoding the
        // block again (which would meet its own entries and fail).
        {{"solid, a member left out",
          true,
          false,
          {SettingBlock(), DependentBlock()},
          {Bytes(all.begin(), all.begin() + 4), Bytes(all.begin() + 4, all.begin() + 5),
           Bytes(all.begin() + 5, all.end())}},
         {0, 2},
         {ReadError::None, ReadError::None}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.label);
        EngineArchive archive(DependentArchive(c.archive), "");
        const std::vector<Outcome> sequential = archive.Sequential(c.members);
        for (size_t k = 0; k < c.members.size(); ++k) {
            EXPECT_EQ(sequential[k].error, c.verdicts[k]) << k;
        }
        ExpectEngineMatches(archive, c.members);
    }
}

TEST(EngineDamage, AWrongPassphraseAndATruncatedArchive) {
    for (bool solid : {false, true}) {
        EngineArchive wrong(CodedArchive(solid, true), "wrong");
        ExpectEngineMatches(wrong, wrong.All());
        Bytes file = CodedArchive(solid, false);
        EngineArchive clean(file, "");
        const ArchiveIndex index = *clean.reader->Snapshot();
        for (uint64_t cut : {uint64_t(file.size() - 1), uint64_t(file.size() - 700),
                             uint64_t(index.dataAreaStart + 30)}) {
            if (cut <= index.dataAreaStart) continue;
            // The header stands in front of the data (not forwarded).
            EngineArchive truncated(Bytes(file.begin(), file.begin() + cut), "");
            if (truncated.Count() == 0) continue;
            ExpectEngineMatches(truncated, truncated.All());
        }
    }
}

// A sink that refuses bytes fails its member only.
class RefusingSink : public CollectingSink {
  public:
    void Write(uint32_t member, const uint8_t* bytes, size_t count) override {
        if (member == 3) throw ReadFailure(ReadError::ShortWrite, "full");
        CollectingSink::Write(member, bytes, count);
    }
};

TEST(EngineDamage, ASinkThatRefusesBytesFailsThatMember) {
    EngineArchive archive(CodedArchive(false, false), "");
    const std::vector<Outcome> expected = archive.Sequential(archive.All());
    for (unsigned threads : kThreadCounts) {
        RefusingSink sink;
        ExtractionEngine engine(archive.source, archive.reader->Snapshot());
        EngineOptions options;
        options.threads = threads;
        EXPECT_TRUE(engine.RunAll(sink, options).Ok());
        ASSERT_EQ(sink.ended.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(sink.outcomes[i].error, i == 3 ? ReadError::ShortWrite : ReadError::None);
            if (i != 3) {
                EXPECT_EQ(sink.outcomes[i].bytes, expected[i].bytes);
            }
        }
    }
}

// --- Cancel ------------------------------------------------------------------

// Raises the cancel flag once the first bytes arrive.
class CancellingSink : public CollectingSink {
  public:
    explicit CancellingSink(std::atomic<bool>& flag) : flag(flag) {}
    void Write(uint32_t member, const uint8_t* bytes, size_t count) override {
        CollectingSink::Write(member, bytes, count);
        flag = true;
    }
    std::atomic<bool>& flag;
};

TEST(EngineCancel, StopsPromptlyAndClosesTheOpenMember) {
    WriterOptions o;
    o.blockSize = kSmallBlock;
    std::vector<WriterMember> members(3);
    for (size_t i = 0; i < members.size(); ++i) {
        members[i].name = "big" + std::to_string(i);
        members[i].data = TextLike(200 * kSmallBlock, uint32_t(i));
    }
    EngineArchive archive(GcaWriter(o).WriteToMemory(members), "");
    for (unsigned threads : kThreadCounts) {
        std::atomic<bool> flag{false};
        CancellingSink sink(flag);
        ExtractionEngine engine(archive.source, archive.reader->Snapshot());
        EngineOptions options;
        options.threads = threads;
        options.cancel = &flag;
        const ReadResult run = engine.RunAll(sink, options);
        EXPECT_EQ(run.error, ReadError::Cancelled);
        ASSERT_EQ(sink.ended.size(), 1u);
        EXPECT_EQ(sink.outcomes[0].error, ReadError::Cancelled);
        EXPECT_LT(sink.outcomes[0].bytes.size(), members[0].data.size());

        flag = true;  // raised before the run: nothing is delivered
        CollectingSink none;
        EXPECT_EQ(engine.RunAll(none, options).error, ReadError::Cancelled);
        EXPECT_TRUE(none.begun.empty());
    }
}

// --- Inputs the engine's fuzz target found ------------------------------------

// Each file once gave a verdict, reason or bytes of its own through the
// engine; the fuzz target's passphrase opens the enciphered ones.
TEST(EngineFindings, EveryMemberIsTheSequentialReaders) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DUV_ENGINE_FINDINGS)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EngineArchive archive(file, "fuzz passphrase");
        ++files;
        if (archive.reader->IsHeaderRead() == 0) continue;
        std::vector<uint32_t> members;
        for (uint32_t i = 0;
             i < archive.Count() && archive.reader->GetEntrySize(int32_t(i)) <= (1u << 20); ++i) {
            members.push_back(i);
        }
        ExpectEngineMatches(archive, members);
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace duv::test
