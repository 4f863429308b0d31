// Random access through the archive's own block source: for archives of
// every kind the writer makes, any range of any member read through the
// shared cache (also from several threads) gives the member's bytes; a read
// inside one block decodes that block only; a block whose LZP matches need
// an earlier block is decoded in order; damage fails the reads that need it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFixtures.h"
#include "archive/ArchiveBlockSource.h"
#include "archive/GcaArchive.h"
#include "archive/RandomAccessReader.h"
#include "archive/Readahead.h"
#include "codec/CodecStreams.h"
#include "stream/ByteSource.h"
#include "writer/GcaWriter.h"

namespace duv {
namespace {

using test::AnswerZero;
using test::Bytes;
using test::TextLike;

// An archive in memory, opened, with the pieces random access shares.
struct Mounted {
    Bytes file;
    std::shared_ptr<const ByteSource> source;
    std::shared_ptr<const ArchiveIndex> index;
    std::unique_ptr<ArchiveBlockSource> blocks;

    // wrongCrcs: members whose recorded CRC-32 is made wrong, as if their
    // bytes had changed in a way only it can tell.
    explicit Mounted(Bytes bytes, const ByteString& passphrase = "",
                     const std::vector<size_t>& wrongCrcs = {})
        : file(std::move(bytes)) {
        source = std::make_shared<MemoryByteSource>(file.data(), file.size());
        GcaArchive reader;
        reader.SetMessageHandler(&AnswerZero);
        reader.SetPassphrase(passphrase);
        reader.SetUsePassphrase(1);
        reader.AllocateBuffers();
        reader.SetSource(source);
        EXPECT_EQ(reader.OpenArchive(), 1);
        index = reader.Snapshot();
        if (!wrongCrcs.empty()) {
            auto changed = std::make_shared<ArchiveIndex>(*index);
            for (size_t entry : wrongCrcs) changed->entries[entry].crc ^= 0x100;
            index = changed;
        }
        blocks = std::make_unique<ArchiveBlockSource>(source, index, 2);
    }
};

struct Case {
    const char* name;
    ArchiveVariant variant;
    bool solid, compress, encrypt;
};

const Case kCases[] = {
    {"stored", ArchiveVariant::Gca0, false, false, false},
    {"stored enciphered", ArchiveVariant::Gca0, false, false, true},
    {"coded", ArchiveVariant::Gca0, false, true, false},
    {"coded enciphered", ArchiveVariant::Gca0, false, true, true},
    {"solid coded", ArchiveVariant::Gca1, true, true, false},
    {"solid enciphered", ArchiveVariant::Gca1, true, true, true},
    {"solid stored blocks", ArchiveVariant::Gca1, true, false, false},
    {"solid stored blocks enciphered", ArchiveVariant::Gca1, true, false, true},
    {"gca3 solid coded enciphered", ArchiveVariant::Gca3, true, true, true},
};

constexpr uint32_t kBlock = 0x1000;
// Solid members start inside blocks; one is empty, one spans many blocks and
// one is larger than a stored chunk.
const size_t kSizes[] = {0x2345, 0x800, 0, 0x5000, 17, 0x1801, 0x50123};

std::vector<Bytes> MakeMembers() {
    std::vector<Bytes> members;
    for (size_t i = 0; i < std::size(kSizes); ++i)
        members.push_back(TextLike(kSizes[i], uint32_t(i + 1)));
    return members;
}

Bytes Write(const Case& c, const std::vector<Bytes>& members) {
    WriterOptions options;
    options.variant = c.variant;
    options.solid = c.solid && c.variant == ArchiveVariant::Gca3;
    options.forward = c.variant == ArchiveVariant::Gca3;
    options.compressData = c.compress;
    options.encryptData = c.encrypt;
    options.passphrase = "random access";
    options.blockSize = kBlock;
    std::vector<WriterMember> list;
    for (size_t i = 0; i < members.size(); ++i) {
        WriterMember m;
        m.name = "m" + std::to_string(i);
        m.data = members[i];
        list.push_back(std::move(m));
    }
    return GcaWriter(options).WriteToMemory(list);
}

class ArchiveBlockSourceCase : public ::testing::TestWithParam<Case> {};

TEST_P(ArchiveBlockSourceCase, AnyRangeFromAnyThreadGivesTheMembersBytes) {
    const std::vector<Bytes> members = MakeMembers();
    Mounted m(Write(GetParam(), members), "random access");
    BlockCache cache(3 * kBlock);  // blocks come and go all the time
    RandomAccessReader reader(*m.blocks, cache);
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(uint32_t(t) + 11);
            Bytes got;
            for (int i = 0; i < 300; ++i) {
                const size_t entry = random() % members.size();
                const Bytes& want = members[entry];
                // Around block borders half the time, anywhere otherwise.
                uint64_t offset = random() % (want.size() + 2);
                if (i % 2 == 0) offset = (offset / kBlock) * kBlock - random() % 3;
                const uint64_t n = 1 + random() % (3 * kBlock);
                got.assign(n, 0);
                const uint64_t count = reader.Read(int32_t(entry), offset, got.data(), n);
                const uint64_t expected =
                    offset >= want.size() ? 0 : std::min<uint64_t>(n, want.size() - offset);
                got.resize(count);
                if (count != expected ||
                    (count && !std::equal(got.begin(), got.end(), want.begin() + long(offset))))
                    ++wrong[size_t(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << t;
    EXPECT_LE(cache.Stats().bytes, 3u * kBlock);
}

TEST_P(ArchiveBlockSourceCase, AReadInsideOneBlockDecodesOnlyThatBlock) {
    const std::vector<Bytes> members = MakeMembers();
    Mounted m(Write(GetParam(), members), "random access");
    const uint64_t chunk =
        GetParam().compress || GetParam().solid ? kBlock : ArchiveBlockSource::kStoredChunk;
    for (uint64_t offset : {uint64_t{100}, uint64_t{3 * kBlock + 7}, uint64_t{0x50000}}) {
        BlockCache cache(1 << 20);
        RandomAccessReader reader(*m.blocks, cache);
        uint8_t byte[64];
        ASSERT_EQ(reader.Read(6, offset, byte, 64), 64u);
        EXPECT_TRUE(std::equal(byte, byte + 64, members[6].begin() + long(offset)));
        // Plain stored members are read in place; a solid member's range may
        // start a block late, so it can need the one after as well.
        const uint64_t most = (offset % chunk) + 64 > chunk ? 2 : 1;
        EXPECT_LE(cache.Stats().decodes, most) << offset;
    }
}

// A member is checked once all its bytes have been read, however the archive
// lays it out and in the order several readers at once (or the kernel's
// readahead) bring them, here shuffled within windows of 16 reads: the read
// that completes it fails, and so does every read of it after that.
TEST_P(ArchiveBlockSourceCase, AMemberReadWholeInAnyOrderIsChecked) {
    const std::vector<Bytes> members = MakeMembers();
    Mounted m(Write(GetParam(), members), "random access", {3, 6});
    BlockCache cache(3 * kBlock);
    RandomAccessReader reader(*m.blocks, cache);
    std::vector<std::string> reports;
    reader.SetDamageHandler([&](int32_t entry, const DamagedBlock& block) {
        reports.push_back(std::to_string(entry) + ":" + block.reason);
    });
    std::mt19937 random(5);
    // Member 6 spans two stored chunks; members 3 and 5 span several blocks.
    for (size_t entry : {size_t{3}, size_t{5}, size_t{6}}) {
        SCOPED_TRACE(entry);
        const Bytes& want = members[entry];
        const uint64_t piece = 1000;
        std::vector<uint64_t> offsets;
        for (uint64_t at = 0; at < want.size(); at += piece) offsets.push_back(at);
        for (size_t w = 0; w < offsets.size(); w += 16)
            std::shuffle(offsets.begin() + long(w),
                         offsets.begin() + long(std::min(w + 16, offsets.size())), random);
        size_t failures = 0, completedAt = 0;
        Bytes got(piece);
        for (size_t i = 0; i < offsets.size(); ++i) {
            try {
                const uint64_t n = reader.Read(int32_t(entry), offsets[i], got.data(), piece);
                EXPECT_EQ(failures, 0u) << "a read after the failing one gave bytes";
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(n),
                                       want.begin() + long(offsets[i])));
            } catch (const DamagedBlock&) {
                if (failures++ == 0) completedAt = i;
            }
        }
        if (entry == 5) {
            EXPECT_EQ(failures, 0u);
        } else {
            EXPECT_GT(failures, 0u);
            EXPECT_EQ(failures, offsets.size() - completedAt);
        }
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"3:CRC-32 mismatch", "6:CRC-32 mismatch"}));
}

// What reading every member through in pieces gives: per piece its bytes,
// or "!" where the read failed. Each member is read on, then from a point
// back inside the read-ahead window, then from a point ahead of it.
std::vector<std::string> ReadThrough(ArchiveBlockSource& blocks, unsigned threads,
                                     uint64_t cacheBytes) {
    BlockCache cache(cacheBytes);
    std::unique_ptr<ReadaheadWorker> workers;
    if (threads != 0) workers = std::make_unique<ReadaheadWorker>(threads);
    RandomAccessReader reader(blocks, cache, workers.get());
    std::vector<std::string> pieces;
    for (int32_t entry = 0; entry < blocks.MemberCount(); ++entry) {
        RandomAccessReader::Cursor cursor;
        reader.Opened(entry);
        const uint64_t size = blocks.MemberSpan(entry).size;
        std::vector<uint64_t> offsets;
        for (uint64_t at = 0; at < size; at += 1500) offsets.push_back(at);
        for (uint64_t at = size / 3; at < size; at += 1500) offsets.push_back(at);
        for (uint64_t at = size / 4 * 3; at < size; at += 1500) offsets.push_back(at);
        for (uint64_t at : offsets) {
            Bytes got(1500);
            try {
                got.resize(reader.Read(entry, at, got.data(), got.size(), &cursor));
                pieces.push_back(std::string(got.begin(), got.end()));
            } catch (const DamagedBlock&) {
                pieces.push_back("!");
            }
        }
    }
    return pieces;
}

// Reading ahead on worker threads changes nothing a reader sees: at every
// thread count the pieces (and the failures, on a damaged archive) are those
// of reads without it, and on a sound archive the members' bytes.
TEST_P(ArchiveBlockSourceCase, ReadingAheadGivesTheSameBytesAndErrorsAtEveryThreadCount) {
    const std::vector<Bytes> members = MakeMembers();
    Bytes file = Write(GetParam(), members);
    std::vector<std::string> sound;
    for (size_t entry = 0; entry < members.size(); ++entry) {
        const Bytes& m = members[entry];
        for (uint64_t start : {uint64_t{0}, uint64_t(m.size()) / 3, uint64_t(m.size()) / 4 * 3})
            for (uint64_t at = start; at < m.size(); at += 1500)
                sound.push_back(
                    std::string(m.begin() + long(at),
                                m.begin() + long(std::min<uint64_t>(at + 1500, m.size()))));
    }
    // The same archive with a byte changed in the middle of member 6.
    Bytes damaged = file;
    {
        Mounted m(file, "random access");
        damaged[m.index->memberOffsets.empty() || GetParam().solid
                    ? file.size() - 3000
                    : m.index->memberOffsets[6] + 2000] ^= 0x20;
    }
    for (const Bytes* archive : {&file, &damaged}) {
        Mounted m(*archive, "random access");
        const std::vector<std::string> alone = ReadThrough(*m.blocks, 0, 4 * kBlock);
        if (archive == &file) {
            EXPECT_EQ(alone, sound);
        } else {
            EXPECT_GT(std::count(alone.begin(), alone.end(), "!"), 0);
        }
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(ReadThrough(*m.blocks, threads, 4 * kBlock), alone);
            EXPECT_EQ(ReadThrough(*m.blocks, threads, 64 * kBlock), alone);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ArchiveBlockSourceCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// One coded member of three hand-made blocks. Block 1 starts with the
// literals "XYqr" and then matches in the context "qr", which it has not
// seen yet but block 0 ("qrst") has, at position 2: in order the match copies
// from there, so block 1 is "XYqr" and then "qr" 32 times.
Bytes DependentArchive(Bytes* expected) {
    using namespace test;
    auto block = [](const std::string& lastColumn, uint32_t primary, uint32_t size,
                    const std::vector<LzpStep>& steps) {
        std::vector<CodedSymbol> symbols;
        for (char c : lastColumn) symbols.push_back({uint8_t(c), 0});
        SymbolStream s = WriteSymbols(symbols, 0x5500);
        return BuildBlock({kMagicParamBlock, size, uint32_t(lastColumn.size()), primary, 0x5500},
                          s.coded, WriteLzp(steps));
    };
    Bytes data = block("tqrs", 0, 4, {{4, kNoMatch}});   // "qrst"
    Bytes second = block("rXYq", 0, 68, {{4, 0}});       // "XYqr" + match
    Bytes third = block("dabc", 0, 4, {{4, kNoMatch}});  // "abcd"
    data.insert(data.end(), second.begin(), second.end());
    data.insert(data.end(), third.begin(), third.end());
    std::string text = "qrstXYqr";
    for (int i = 0; i < 32; ++i) text += "qr";
    text += "abcd";
    expected->assign(text.begin(), text.end());

    WriterOptions options;
    GcaWriter writer(options);
    WriterMember member;
    member.name = "dependent";
    member.data = *expected;
    GcaWriter::Parts parts = writer.WriteParts({member});
    parts.data = data;
    parts.records[0].packedSize = data.size();
    return writer.Assemble(writer.BuildHeader(parts), parts.data);
}

TEST(ArchiveBlockSourceTest, ABlockThatNeedsAnEarlierOneIsDecodedInOrder) {
    Bytes expected;
    Mounted m(DependentArchive(&expected));
    BlockCache cache(1 << 20);
    RandomAccessReader reader(*m.blocks, cache);
    Bytes got(20);
    // Block 1 alone: with an empty table its match has no source, so blocks
    // 0 and 1 are decoded in order.
    ASSERT_EQ(reader.Read(0, 30, got.data(), 20), 20u);
    EXPECT_EQ(got, Bytes(expected.begin() + 30, expected.begin() + 50));
    EXPECT_EQ(m.blocks->ChainDecodes(), 2u);
    // Block 2 stands on its own.
    ASSERT_EQ(reader.Read(0, 72, got.data(), 4), 4u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), Bytes(expected.begin() + 72, expected.end()));
    EXPECT_EQ(m.blocks->ChainDecodes(), 2u);
    Bytes all(expected.size());
    ASSERT_EQ(reader.Read(0, 0, all.data(), all.size()), expected.size());
    EXPECT_EQ(all, expected);
}

// A member of blocks that each need an entry the block before left. Block k
// writes the literals P(k+1) P(k) P(k-1), which leave the context
// (P(k+1), P(k)) at position 2, and then copies 64 bytes in the context
// (P(k), P(k-1)): block k-1 left it at position 2, block k never wrote it
// before, so with an empty table the match has no source. Block 0 has no
// match.
Bytes ChainArchive(size_t blocks, Bytes* expected) {
    using namespace test;
    auto p = [](size_t k) { return char(0x30 + (k + 1) % 200); };  // P(-1) too
    // Last column and primary row of the literals' sorted rotations.
    auto transform = [](const std::string& text, uint32_t* primary) {
        std::vector<std::string> rotations;
        for (size_t i = 0; i < text.size(); ++i)
            rotations.push_back(text.substr(i) + text.substr(0, i));
        std::sort(rotations.begin(), rotations.end());
        std::string last;
        for (size_t i = 0; i < rotations.size(); ++i) {
            last += rotations[i].back();
            if (rotations[i] == text) *primary = uint32_t(i);
        }
        return last;
    };
    Bytes data;
    expected->clear();
    for (size_t k = 0; k < blocks; ++k) {
        const std::string literals = {p(k + 1), p(k), p(k - 1)};
        std::vector<CodedSymbol> symbols;
        uint32_t primary = 0;
        for (char c : transform(literals, &primary)) symbols.push_back({uint8_t(c), 0});
        const uint32_t size = k == 0 ? 3 : 67;
        const std::vector<LzpStep> steps =
            k == 0 ? std::vector<LzpStep>{{3, kNoMatch}} : std::vector<LzpStep>{{3, 0}};
        Bytes block = BuildBlock({kMagicParamBlock, size, 3, primary, 0x5500},
                                 WriteSymbols(symbols, 0x5500).coded, WriteLzp(steps));
        data.insert(data.end(), block.begin(), block.end());
        expected->insert(expected->end(), literals.begin(), literals.end());
        if (k != 0) expected->insert(expected->end(), 64, uint8_t(p(k - 1)));
    }
    WriterOptions options;
    GcaWriter writer(options);
    WriterMember member;
    member.name = "chain";
    member.data = *expected;
    GcaWriter::Parts parts = writer.WriteParts({member});
    parts.data = data;
    parts.records[0].packedSize = data.size();
    return writer.Assemble(writer.BuildHeader(parts), parts.data);
}

// Reading such a member backwards, or two readers at once at its two ends,
// costs each read at most the blocks from the checkpoint before it: the
// decoding stays linear in what is read.
TEST(ArchiveBlockSourceTest, AChainOfDependentBlocksIsReadFromTheNearestCheckpoint) {
    constexpr size_t kBlocks = 100;
    constexpr uint64_t kEvery = ArchiveBlockSource::kChainCheckpointEvery;
    Bytes expected;
    Mounted m(ChainArchive(kBlocks, &expected));
    BlockCache cache(1 << 20);
    RandomAccessReader reader(*m.blocks, cache);
    auto offsetOf = [](size_t k) { return k == 0 ? uint64_t{0} : 3 + 67 * uint64_t(k - 1); };
    auto readBlock = [&](size_t k) {
        const uint64_t before = m.blocks->ChainDecodes();
        const uint64_t size = k == 0 ? 3 : 67;
        Bytes got(size);
        EXPECT_EQ(reader.Read(0, offsetOf(k), got.data(), size), size) << k;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + long(offsetOf(k)))) << k;
        return m.blocks->ChainDecodes() - before;
    };
    // Backwards: the first read runs the chain to the end once, keeping
    // checkpoints on its way; every read after it starts from one.
    EXPECT_EQ(readBlock(kBlocks - 1), kBlocks);
    for (size_t k = kBlocks - 1; k-- > 1;) EXPECT_LE(readBlock(k), kEvery) << k;
    // Two readers taking turns at the two ends of the member, each going on
    // where it stopped (the cache forgets what they read).
    BlockCache small(0);
    RandomAccessReader turns(*m.blocks, small);
    size_t front = 1, back = kBlocks - 1;
    for (; front < back; ++front, --back) {
        for (size_t k : {front, back}) {
            const uint64_t before = m.blocks->ChainDecodes();
            const uint64_t size = 67;
            Bytes got(size);
            ASSERT_EQ(turns.Read(0, offsetOf(k), got.data(), size), size) << k;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + long(offsetOf(k))));
            EXPECT_LE(m.blocks->ChainDecodes() - before, kEvery) << k;
        }
    }
    Bytes all(expected.size());
    ASSERT_EQ(turns.Read(0, 0, all.data(), all.size()), all.size());
    EXPECT_EQ(all, expected);
}

// A chain longer than the checkpoints kept at the usual spacing cover gets
// them spread over its length: still no read runs it from the start again.
TEST(ArchiveBlockSourceTest, ALongChainSpreadsItsCheckpoints) {
    constexpr size_t kBlocks = 600;
    constexpr uint64_t kSpacing = (kBlocks + ArchiveBlockSource::kChainCheckpointsKept - 1) /
                                  ArchiveBlockSource::kChainCheckpointsKept;
    Bytes expected;
    Mounted m(ChainArchive(kBlocks, &expected));
    BlockCache cache(0);
    RandomAccessReader reader(*m.blocks, cache);
    Bytes got(1);
    ASSERT_EQ(reader.Read(0, expected.size() - 1, got.data(), 1), 1u);
    EXPECT_EQ(m.blocks->ChainDecodes(), kBlocks);
    std::mt19937 random(9);
    for (int i = 0; i < 200; ++i) {
        const uint64_t at = random() % expected.size();
        const uint64_t before = m.blocks->ChainDecodes();
        ASSERT_EQ(reader.Read(0, at, got.data(), 1), 1u);
        EXPECT_EQ(got[0], expected[at]) << at;
        EXPECT_LE(m.blocks->ChainDecodes() - before, kSpacing) << at;
    }
}

// A file cut short inside a member, its entry table read from the whole
// file: the reads that need bytes past the cut fail as truncated, the
// members before it read as ever.
TEST(ArchiveBlockSourceTest, AFileCutShortFailsTheReadsPastTheCut) {
    const std::vector<Bytes> members = MakeMembers();
    for (const Case& c : {kCases[0], kCases[2]}) {  // stored, coded
        const Bytes file = Write(c, members);
        Mounted whole(file);
        const uint64_t cut = whole.index->memberOffsets[3] + 100;
        auto shorter = std::make_shared<MemoryByteSource>(file.data(), size_t(cut));
        ArchiveBlockSource blocks(shorter, whole.index, 2);
        BlockCache cache(1 << 20);
        RandomAccessReader reader(blocks, cache);
        Bytes got(100);
        ASSERT_EQ(reader.Read(1, 0, got.data(), got.size()), got.size()) << c.name;
        EXPECT_EQ(got, Bytes(members[1].begin(), members[1].begin() + 100)) << c.name;
        for (const auto& [entry, offset] : {std::pair{3, 2 * kBlock}, std::pair{5, 0u}}) {
            try {
                reader.Read(entry, offset, got.data(), 17);
                ADD_FAILURE() << c.name << ": member " << entry << " read past the cut";
            } catch (const DamagedBlock& e) {
                EXPECT_EQ(e.reason, "truncated") << c.name << ", member " << entry;
            }
        }
    }
}

TEST(ArchiveBlockSourceTest, DamageFailsOnlyTheReadsThatNeedIt) {
    const std::vector<Bytes> members = MakeMembers();
    // A coded archive whose member 3 has a third block header that claims a
    // literal stream beyond any block.
    Bytes coded = Write(kCases[2], members);
    {
        Mounted sound(coded);
        uint64_t at = sound.index->memberOffsets[3];
        for (int k = 0; k < 2; ++k) {
            auto word = [&](uint64_t o) {
                return uint32_t(coded[at + o]) | uint32_t(coded[at + o + 1]) << 8 |
                       uint32_t(coded[at + o + 2]) << 16 | uint32_t(coded[at + o + 3]) << 24;
            };
            const uint8_t kind = coded[at + 3];
            at += kind == '0' ? 8 + word(4) : (kind == '1' ? 24 : 28) + word(16) + word(20);
        }
        for (int i = 8; i < 12; ++i) coded[at + uint64_t(i)] = 0xFF;
    }
    // A stored archive whose member 1 has one byte changed: only its CRC-32
    // can tell.
    Bytes stored = Write(kCases[0], members);
    {
        Mounted sound(stored);
        stored[sound.index->memberOffsets[1] + 100] ^= 0x5A;
    }
    std::vector<std::string> reports;
    auto report = [&](int32_t entry, const DamagedBlock& block) {
        reports.push_back(std::to_string(entry) + ":" + std::to_string(block.ordinal) + ":" +
                          block.reason);
    };
    uint8_t buffer[100];
    {
        Mounted broken(coded);
        BlockCache cache(1 << 20);
        RandomAccessReader reader(*broken.blocks, cache);
        reader.SetDamageHandler(report);
        EXPECT_EQ(reader.Read(3, kBlock + 5, buffer, 100), 100u);  // before the damage
        EXPECT_THROW(reader.Read(3, 2 * kBlock + 5, buffer, 100), DamagedBlock);
        EXPECT_THROW(reader.Read(3, 4 * kBlock + 5, buffer, 100), DamagedBlock);
        EXPECT_EQ(reader.Read(5, 0, buffer, 17), 17u);  // the other members read
    }
    {
        Mounted broken(stored);
        BlockCache cache(1 << 20);
        RandomAccessReader reader(*broken.blocks, cache);
        reader.SetDamageHandler(report);
        EXPECT_THROW(reader.Read(1, 0, buffer, 100), DamagedBlock);
        EXPECT_THROW(reader.Read(1, 1000, buffer, 100), DamagedBlock);
        EXPECT_EQ(reader.Read(0, 0, buffer, 100), 100u);
    }
    // Member 6 of an enciphered stored archive is two chunks, the second
    // with a byte changed: the member fails its check once both are known.
    Bytes enciphered = Write(kCases[1], members);
    {
        Mounted sound(enciphered, "random access");
        enciphered[sound.index->memberOffsets[6] + ArchiveBlockSource::kStoredChunk + 9] ^= 1;
    }
    {
        Mounted broken(enciphered, "random access");
        BlockCache cache(1 << 20);
        RandomAccessReader reader(*broken.blocks, cache);
        reader.SetDamageHandler(report);
        EXPECT_EQ(reader.Read(6, 0, buffer, 100), 100u);
        EXPECT_THROW(reader.Read(6, ArchiveBlockSource::kStoredChunk, buffer, 100), DamagedBlock);
    }
    // Once per damaged block, with the reason.
    EXPECT_EQ(reports, (std::vector<std::string>{"3:2:corrupt", "1:0:CRC-32 mismatch",
                                                 "6:1:CRC-32 mismatch"}));
}

}  // namespace
}  // namespace duv
