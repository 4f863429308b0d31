// Compression levels and parallel coding: every level reads back through the
// reader, levels 7-9 never write more than the default, and the archive bytes
// are the same for any number of threads (the sequential path, one thread, is
// the reference).
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archive_test_support.h"
#include "writer/CompressionLevel.h"
#include "writer/WorkerThreads.h"

namespace duv::test {
namespace {

// Small text members (models start cold in each), a member of several blocks
// at the small block size, noise that stays stored, and an empty member.
std::vector<WriterMember> LevelMembers() {
    std::vector<WriterMember> m;
    for (int i = 0; i < 6; ++i) {
        m.push_back(Member("small\\" + std::to_string(i) + ".txt", TextBytes(700 + 900 * i, i)));
    }
    m.push_back(Member("big.txt", TextBytes(150000, 40)));
    m.push_back(Member("noise.bin", RandomBytes(9000, 41)));
    m.push_back(Member("empty", {}));
    m.push_back(Member("records.bin", TextBytes(30000, 42)));
    return m;
}

struct Kind {
    const char* label;
    ArchiveVariant variant;
    bool solid;
    bool forward;
};

const Kind kKinds[] = {
    {"Gca0", ArchiveVariant::Gca0, false, false},
    {"Gca1", ArchiveVariant::Gca1, true, false},
    {"Gca3", ArchiveVariant::Gca3, false, true},
    {"Gca3Solid", ArchiveVariant::Gca3, true, true},
};

WriterOptions OptionsFor(const Kind& kind, int level, bool encrypted, unsigned threads) {
    WriterOptions o;
    o.variant = kind.variant;
    o.solid = kind.variant == ArchiveVariant::Gca3 && kind.solid;
    o.forward = kind.forward;
    ApplyCompressionLevel(level, o);
    o.compressHeader = true;
    o.encryptData = encrypted;
    o.encipherHeader = encrypted;
    o.passphrase = encrypted ? "level pass" : "";
    o.threads = threads;
    return o;
}

using LevelCase = std::tuple<int, int>;  // kind, level

class LevelRoundTrip : public ::testing::TestWithParam<LevelCase> {};

// The archive at 8 threads (and at 3, which leaves the ring of blocks part
// full at the end) equals the sequential one, clear and enciphered, at the
// level's block size and at a small one that puts more blocks through the
// ring than it has slots.
TEST_P(LevelRoundTrip, AnyThreadCountWritesTheSameArchiveAndItReadsBack) {
    const Kind& kind = kKinds[std::get<0>(GetParam())];
    const int level = std::get<1>(GetParam());
    const auto members = LevelMembers();
    for (bool encrypted : {false, true}) {
        for (uint32_t blockSize : {0u, 1024u}) {
            SCOPED_TRACE(std::string(encrypted ? "enciphered" : "clear") + " block size " +
                         std::to_string(blockSize));
            WriterOptions sequential = OptionsFor(kind, level, encrypted, 1);
            if (blockSize) sequential.blockSize = blockSize;
            const auto reference = GcaWriter(sequential).WriteToMemory(members);
            for (unsigned threads : {3u, 8u}) {
                WriterOptions parallel = sequential;
                parallel.threads = threads;
                EXPECT_TRUE(GcaWriter(parallel).WriteToMemory(members) == reference)
                    << threads << " threads";
            }
            ScratchDir dir;
            WriterOptions toFile = sequential;
            toFile.threads = 8;
            std::string error;
            ASSERT_TRUE(GcaWriter(toFile).Write(dir.File("a.gca"), members, &error)) << error;
            EXPECT_TRUE(ReadFile(dir.File("a.gca")) == reference);
            ExpectMembers(ReadArchive(dir.File("a.gca"), {true, sequential.passphrase, true}),
                          members);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, LevelRoundTrip,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 10)),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             return std::string(kKinds[std::get<0>(info.param)].label) + "Level" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(CompressionLevel, DefaultLevelIsTheWritersDefault) {
    const auto members = LevelMembers();
    for (const Kind& kind : kKinds) {
        WriterOptions plain;
        plain.variant = kind.variant;
        plain.solid = kind.variant == ArchiveVariant::Gca3 && kind.solid;
        plain.forward = kind.forward;
        WriterOptions level = plain;
        ApplyCompressionLevel(kDefaultLevel, level);
        EXPECT_TRUE(GcaWriter(level).WriteToMemory(members) ==
                    GcaWriter(plain).WriteToMemory(members))
            << kind.label;
    }
}

// Each searching level tries everything the level below tries, so no block
// grows; on text the full search pays.
TEST(CompressionLevel, SearchingLevelsNeverWriteMore) {
    const auto members = LevelMembers();
    for (const Kind& kind : {kKinds[0], kKinds[1]}) {
        size_t previous = SIZE_MAX;
        size_t atDefault = 0;
        for (int level = kDefaultLevel; level <= kSmallestLevel; ++level) {
            const size_t size =
                GcaWriter(OptionsFor(kind, level, false, 4)).WriteToMemory(members).size();
            EXPECT_LE(size, previous) << kind.label << " level " << level;
            if (level == kDefaultLevel) atDefault = size;
            previous = size;
        }
        EXPECT_LT(previous, atDefault) << kind.label;
    }
}

TEST(CompressionLevel, LevelZeroStoresAndOthersCode) {
    WriterOptions o;
    ApplyCompressionLevel(kStoreLevel, o);
    EXPECT_FALSE(o.compressData);
    for (int level = 1; level <= kSmallestLevel; ++level) {
        ApplyCompressionLevel(level, o);
        EXPECT_TRUE(o.compressData) << level;
        EXPECT_GE(o.blockSize, 1u) << level;
        EXPECT_LE(o.blockSize, kMaxBwtLength) << level;
    }
    for (int level : {-1, 10}) EXPECT_THROW(ApplyCompressionLevel(level, o), WriterError);
}

// A member that cannot be read while blocks of earlier members are still being
// coded: the error reaches the caller, the workers are stopped and joined, and
// nothing is left behind.
TEST(ParallelWriter, ReadFailureStopsTheWorkersAndLeavesNothing) {
    ScratchDir dir;
    auto members = LevelMembers();
    WriterMember missing;
    missing.name = "missing";
    missing.sourcePath = dir.File("does-not-exist");
    members.insert(members.begin() + 7, missing);
    for (bool solid : {false, true}) {
        WriterOptions o = OptionsFor(solid ? kKinds[1] : kKinds[0], 9, true, 8);
        o.blockSize = 4096;
        std::string error;
        EXPECT_FALSE(GcaWriter(o).Write(dir.File("a.gca"), members, &error));
        EXPECT_NE(error.find("does-not-exist: No such file"), std::string::npos) << error;
        EXPECT_TRUE(dir.Listing().empty());
    }
}

// Files about the block size (one block with and without the byte more that
// tells whether a file grew, two blocks), among many small ones and an empty
// one: at any thread count they give the archive of the same bytes in memory
// written on one thread, whatever sizes the caller says they have (right,
// larger or smaller: the sizes said only decide which members are read
// first, and a large member may be read partly ahead and the rest in turn).
TEST(ParallelWriter, FilesAboutTheBlockSizeGiveTheSequentialArchive) {
    constexpr uint32_t kBlock = 4096;
    ScratchDir dir;
    std::vector<WriterMember> inMemory, fromFiles;
    std::vector<size_t> sizes = {0, 1, kBlock - 2, kBlock - 1, kBlock, kBlock + 1, 5 * kBlock + 7};
    for (size_t i = 0; i < 40; ++i) sizes.push_back((i * 977) % 3000);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = "m" + std::to_string(i);
        inMemory.push_back(Member(name, TextBytes(sizes[i], uint32_t(i))));
        WriteFile(dir.File(name), inMemory.back().data);
        WriterMember m;
        m.name = name;
        m.sourcePath = dir.File(name);
        m.sizeHint = i % 3 == 0 ? sizes[i] : (i * 7919) % (6 * kBlock);
        fromFiles.push_back(m);
    }
    for (const Kind& kind : {kKinds[0], kKinds[2]}) {
        for (bool encrypted : {false, true}) {
            SCOPED_TRACE(std::string(kind.label) + (encrypted ? " enciphered" : " clear"));
            WriterOptions o = OptionsFor(kind, kDefaultLevel, encrypted, 1);
            o.blockSize = kBlock;
            const auto reference = GcaWriter(o).WriteToMemory(inMemory);
            for (unsigned threads : {1u, 3u, 8u}) {
                o.threads = threads;
                EXPECT_TRUE(GcaWriter(o).WriteToMemory(fromFiles) == reference)
                    << threads << " threads";
            }
            const std::string path = dir.File("a.gca");
            std::string error;
            ASSERT_TRUE(GcaWriter(o).Write(path, fromFiles, &error)) << error;
            ExpectMembers(ReadArchive(path, {true, o.passphrase, true}), inMemory);
        }
    }
}

#ifdef __linux__
// Files of /proc report a size of 0 and read on: each is stored as far as
// that size and reported as changed. The reports reach the writer's caller on
// its own thread, in member order, at any thread count, also when the members
// are said to be large, which has the last one read first.
TEST(ParallelWriter, ChangedFilesAreReportedOnTheCallersThreadInOrder) {
    ScratchDir dir;
    std::vector<WriterMember> members;
    for (const char* file : {"/proc/self/status", "plain", "/proc/self/stat", "/proc/version"}) {
        WriterMember m;
        m.name = std::filesystem::path(file).filename().string();
        m.sourcePath = file[0] == '/' ? std::string(file) : dir.File(file);
        if (file[0] != '/') WriteFile(m.sourcePath, TextBytes(5000, 7));
        members.push_back(m);
    }
    members[0].sizeHint = 600 << 10;
    members[3].sizeHint = 900 << 10;
    const std::vector<std::string> expected = {"/proc/self/status", "/proc/self/stat",
                                               "/proc/version"};
    for (unsigned threads : {1u, 8u}) {
        WriterOptions o = OptionsFor(kKinds[0], kDefaultLevel, false, threads);
        std::vector<std::string> reported;
        bool elsewhere = false;
        const std::thread::id caller = std::this_thread::get_id();
        o.warning = [&](const std::string& path, const std::string&) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            reported.push_back(path);
        };
        const auto archive = GcaWriter(o).WriteToMemory(members);
        EXPECT_EQ(reported, expected) << threads << " threads";
        EXPECT_FALSE(elsewhere) << threads << " threads";
    }
}

// Workers are started for the blocks there are, not one for every thread the
// writer may use (an edit of a small archive has a block or two): counted by
// the system as the second member is read, when one block has been handed
// over.
TEST(ParallelWriter, StartsNoMoreWorkersThanBlocks) {
    const auto threadsNow = [] {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            (void)entry;
            ++n;
        }
        return n;
    };
    const size_t before = threadsNow();
    WriterOptions o = OptionsFor(kKinds[0], kDefaultLevel, false, 8);
    size_t most = 0;
    o.progress = [&](uint64_t, uint64_t) { most = std::max(most, threadsNow()); };
    GcaWriter(o).WriteToMemory(
        {Member("one.txt", TextBytes(3000, 3)), Member("two.txt", TextBytes(2000, 4))});
    EXPECT_EQ(most, before + 1);
}
#endif

TEST(WorkerThreads, FirstErrorReachesTheCallerAfterEveryThreadEnded) {
    std::atomic<int> finished{0};
    std::atomic<int> failures{0};
    WorkerThreads threads;
    threads.Start(
        6,
        [&](unsigned index) {
            if (index % 2 == 1) throw std::runtime_error("worker " + std::to_string(index));
            ++finished;
        },
        [&] { ++failures; });
    try {
        threads.Join();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("worker ", 0), 0u) << e.what();
    }
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(failures, 1);  // the callback runs for the first error only
    threads.Join();          // nothing left to join or report
    EXPECT_GE(WorkerThreads::Available(), 1u);
}

}  // namespace
}  // namespace duv::test
