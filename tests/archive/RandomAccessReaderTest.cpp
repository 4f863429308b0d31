// Reads at any offset through a block source whose blocks are known: the
// bytes match the unit's, only the blocks a read needs are decoded, the
// readahead follows sequential reads only, damage is reported once, and a
// member whose bytes have all been read is checked against its CRC-32.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include "archive/RandomAccessReader.h"
#include "archive/Readahead.h"
#include "crypto/Crc32.h"

namespace duv {
namespace {

// Two members in one unit of uneven blocks (a solid layout) and a third in
// a unit of its own; block (0, 3) is damaged when asked to be.
class FakeSource : public MemberBlockSource {
  public:
    FakeSource() {
        std::mt19937 random(3);
        for (uint64_t size : {1000, 4096, 1, 5000, 3000}) AddBlock(0, size, random);
        for (uint64_t size : {2048, 2048}) AddBlock(1, size, random);
    }
    int32_t MemberCount() const override { return 3; }
    Span MemberSpan(int32_t entry) override {
        const Span spans[] = {{0, 0, 6000}, {0, 6000, 7097}, {1, 0, 4096}};
        return spans[entry];
    }
    std::shared_ptr<const std::vector<uint64_t>> BlockStarts(uint64_t unit) override {
        return std::make_shared<const std::vector<uint64_t>>(starts[unit]);
    }
    std::vector<uint8_t> DecodeBlock(uint64_t unit, uint64_t ordinal) override {
        std::lock_guard<std::mutex> guard(lock);
        decoded.push_back({unit, ordinal});
        if (damage && unit == 0 && ordinal == 3) throw DamagedBlock{unit, ordinal, "damaged"};
        const std::vector<uint64_t>& s = starts[unit];
        return std::vector<uint8_t>(bytes[unit].begin() + long(s[ordinal]),
                                    bytes[unit].begin() + long(s[ordinal + 1]));
    }
    bool ExpectedCrc(int32_t entry, uint32_t* crc) override {
        auto found = crcs.find(entry);
        if (found == crcs.end()) return false;
        *crc = found->second;
        return true;
    }
    std::vector<uint8_t> MemberBytes(int32_t entry) {
        Span span = MemberSpan(entry);
        return std::vector<uint8_t>(bytes[span.unit].begin() + long(span.start),
                                    bytes[span.unit].begin() + long(span.start + span.size));
    }

    std::mutex lock;
    std::vector<std::pair<uint64_t, uint64_t>> decoded;
    bool damage = false;
    std::map<int32_t, uint32_t> crcs;  // the members that record one

  private:
    void AddBlock(uint64_t unit, uint64_t size, std::mt19937& random) {
        if (starts[unit].empty()) starts[unit].push_back(0);
        starts[unit].push_back(starts[unit].back() + size);
        for (uint64_t i = 0; i < size; ++i) bytes[unit].push_back(uint8_t(random()));
    }
    std::vector<uint64_t> starts[2];
    std::vector<uint8_t> bytes[2];
};

// Runs each request at once, on the calling thread.
struct InlineReadahead : Readahead {
    bool Request(std::function<void()> job) override {
        ++requests;
        job();
        return true;
    }
    int requests = 0;
};

TEST(RandomAccessReaderTest, EveryRangeOfEveryMemberMatchesItsBytes) {
    FakeSource source;
    BlockCache cache(4096);  // smaller than a unit: blocks come and go
    RandomAccessReader reader(source, cache);
    for (int32_t entry = 0; entry < 3; ++entry) {
        const std::vector<uint8_t> want = source.MemberBytes(entry);
        for (uint64_t offset = 0; offset <= want.size() + 2; offset += 97) {
            for (uint64_t n : {1, 100, 1500, 9000}) {
                std::vector<uint8_t> got(n, 0xEE);
                uint64_t count = reader.Read(entry, offset, got.data(), n);
                uint64_t expected = offset >= want.size() ? 0 : std::min(n, want.size() - offset);
                ASSERT_EQ(count, expected) << entry << " " << offset << " " << n;
                ASSERT_TRUE(
                    std::equal(got.begin(), got.begin() + long(count),
                               want.begin() + long(std::min<uint64_t>(offset, want.size()))));
            }
        }
    }
}

TEST(RandomAccessReaderTest, AReadDecodesOnlyTheBlocksItCovers) {
    FakeSource source;
    BlockCache cache(1 << 20);
    RandomAccessReader reader(source, cache);
    uint8_t buffer[200];
    // Member 1 starts at 6000 in unit 0: inside block 3 (5097..10097).
    reader.Read(1, 100, buffer, 10);
    EXPECT_EQ(source.decoded, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}}));
    // Across the border of blocks 3 and 4 (unit offset 10097).
    reader.Read(1, 4090, buffer, 20);
    EXPECT_EQ(source.decoded, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {0, 4}}));
    reader.Read(1, 4000, buffer, 200);  // both cached now
    EXPECT_EQ(source.decoded.size(), 2u);
}

TEST(RandomAccessReaderTest, ReadaheadFollowsSequentialReadsOnly) {
    FakeSource source;
    BlockCache cache(1 << 20);
    InlineReadahead ahead;
    RandomAccessReader reader(source, cache, &ahead);
    RandomAccessReader::Cursor cursor;
    uint8_t buffer[500];
    reader.Read(2, 0, buffer, 500, &cursor);  // first read: not yet sequential
    EXPECT_EQ(ahead.requests, 0);
    reader.Read(2, 500, buffer, 500, &cursor);  // goes on: block 1 is asked for
    EXPECT_EQ(ahead.requests, 1);
    EXPECT_TRUE(cache.Contains({1, 1}));
    reader.Read(2, 3000, buffer, 10, &cursor);  // a jump: nothing asked
    EXPECT_EQ(ahead.requests, 1);
}

TEST(RandomAccessReaderTest, ADamagedBlockFailsEveryReadThatNeedsItAndIsReportedOnce) {
    FakeSource source;
    source.damage = true;
    BlockCache cache(1 << 20);
    RandomAccessReader reader(source, cache);
    std::vector<std::pair<int32_t, uint64_t>> reports;
    reader.SetDamageHandler([&](int32_t entry, const DamagedBlock& block) {
        reports.push_back({entry, block.ordinal});
    });
    uint8_t buffer[100];
    EXPECT_THROW(reader.Read(0, 5500, buffer, 100), DamagedBlock);
    EXPECT_THROW(reader.Read(1, 0, buffer, 100), DamagedBlock);
    EXPECT_EQ(reader.Read(0, 0, buffer, 100), 100u);  // block 0 is sound
    EXPECT_EQ(reports, (std::vector<std::pair<int32_t, uint64_t>>{{0, 3}}));
    // The damaged block was decoded once; the second read failed without it.
    EXPECT_EQ(std::count(source.decoded.begin(), source.decoded.end(),
                         std::make_pair(uint64_t{0}, uint64_t{3})),
              1);
}

uint32_t CrcOf(const std::vector<uint8_t>& bytes) {
    return Crc32().Compute(bytes.data(), uint32_t(bytes.size()));
}

// Members 0 and 1 share block 3 of unit 0, as members of a solid archive do.
TEST(RandomAccessReaderTest, AMemberWhoseBytesAreAllReadIsCheckedAgainstItsCrc) {
    FakeSource source;
    source.crcs = {{0, CrcOf(source.MemberBytes(0))},
                   {1, CrcOf(source.MemberBytes(1)) ^ 1},
                   {2, CrcOf(source.MemberBytes(2)) ^ 1}};
    BlockCache cache(4096);  // blocks are evicted before the member is whole
    RandomAccessReader reader(source, cache);
    std::vector<std::string> reports;
    reader.SetDamageHandler([&](int32_t entry, const DamagedBlock& block) {
        reports.push_back(std::to_string(entry) + ":" + std::to_string(block.ordinal) + ":" +
                          block.reason);
    });
    std::vector<uint8_t> got(8000);
    const std::vector<uint8_t> one = source.MemberBytes(1);
    // Member 1 is unit bytes 6000..13097: block 3 up to 10097, then block 4.
    // Its last part reads (the member is not whole yet); the read that
    // brings the first part completes it, and fails, as every read after it.
    ASSERT_EQ(reader.Read(1, 5000, got.data(), 100), 100u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, one.begin() + 5000));
    EXPECT_THROW(reader.Read(1, 10, got.data(), 10), DamagedBlock);
    EXPECT_THROW(reader.Read(1, 5000, got.data(), 100), DamagedBlock);
    EXPECT_THROW(reader.Read(1, 0, got.data(), 8000), DamagedBlock);
    // Member 0 shares block 3 and is sound, read backwards in small pieces.
    const std::vector<uint8_t> zero = source.MemberBytes(0);
    for (uint64_t at = 6000; at > 0;) {
        const uint64_t from = at >= 700 ? at - 700 : 0;
        ASSERT_EQ(reader.Read(0, from, got.data(), at - from), at - from) << from;
        ASSERT_TRUE(
            std::equal(got.begin(), got.begin() + long(at - from), zero.begin() + long(from)));
        at = from;
    }
    // Member 2 is read in part only: its CRC-32 is never asked.
    EXPECT_EQ(reader.Read(2, 100, got.data(), 1900), 1900u);
    EXPECT_EQ(reports, (std::vector<std::string>{"1:3:CRC-32 mismatch"}));
}

TEST(RandomAccessReaderTest, ConcurrentReadersOfOneMemberCheckItOnce) {
    FakeSource source;
    source.crcs = {{1, CrcOf(source.MemberBytes(1)) ^ 1}, {2, CrcOf(source.MemberBytes(2))}};
    BlockCache cache(1 << 20);
    RandomAccessReader reader(source, cache);
    int reports = 0;
    reader.SetDamageHandler([&](int32_t, const DamagedBlock&) { ++reports; });
    std::vector<std::thread> threads;
    std::atomic<int> wrongFailures{0}, failed{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> got(256);
            const int32_t entry = 1 + t % 2;
            for (uint64_t at = uint64_t(t) * 37; at < 7097; at += 256) {
                try {
                    reader.Read(entry, at, got.data(), got.size());
                } catch (const DamagedBlock&) {
                    ++(entry == 1 ? failed : wrongFailures);  // member 2 is sound
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrongFailures.load(), 0);
    EXPECT_GT(failed.load(), 0);
    EXPECT_EQ(reports, 1);
}

// Members 0..7, each a unit of its own of 16 blocks of 1000 bytes (or of
// the size given).
class StripedSource : public MemberBlockSource {
  public:
    static constexpr uint64_t kBlocks = 16, kBlockBytes = 1000;
    explicit StripedSource(uint64_t blockBytes = kBlockBytes) : blockBytes(blockBytes) {}
    int32_t MemberCount() const override { return 8; }
    Span MemberSpan(int32_t entry) override { return {uint64_t(entry), 0, kBlocks * blockBytes}; }
    std::shared_ptr<const std::vector<uint64_t>> BlockStarts(uint64_t) override {
        auto starts = std::make_shared<std::vector<uint64_t>>();
        for (uint64_t k = 0; k <= kBlocks; ++k) starts->push_back(k * blockBytes);
        return starts;
    }
    std::vector<uint8_t> DecodeBlock(uint64_t unit, uint64_t ordinal) override {
        std::lock_guard<std::mutex> guard(lock);
        decoded.insert({unit, ordinal});
        std::vector<uint8_t> bytes(blockBytes);
        for (uint64_t i = 0; i < blockBytes; ++i) bytes[i] = Byte(unit, ordinal * blockBytes + i);
        return bytes;
    }
    static uint8_t Byte(uint64_t unit, uint64_t at) {
        return uint8_t(at * 7 + unit * 31 + at / 251);
    }
    bool Decoded(uint64_t unit, uint64_t ordinal) {
        std::lock_guard<std::mutex> guard(lock);
        return decoded.count({unit, ordinal}) != 0;
    }

    const uint64_t blockBytes;
    std::mutex lock;
    std::set<std::pair<uint64_t, uint64_t>> decoded;
};

// Keeps the jobs until the test runs them: what was asked for, and what the
// jobs still do once they run, can be seen between reads.
struct QueuedReadahead : Readahead {
    explicit QueuedReadahead(unsigned parallelism) : parallelism(parallelism) {}
    bool Request(std::function<void()> job) override {
        jobs.push_back(std::move(job));
        return true;
    }
    unsigned Parallelism() const override { return parallelism; }
    void RunAll() {
        std::vector<std::function<void()>> now;
        now.swap(jobs);
        for (auto& job : now) job();
    }
    unsigned parallelism;
    std::vector<std::function<void()>> jobs;
};

TEST(RandomAccessReaderTest, ASequentialReadGetsAWindowOfBlocksThatASeekDrops) {
    StripedSource source;
    BlockCache cache(1 << 20);
    QueuedReadahead ahead(3);
    RandomAccessReader reader(source, cache, &ahead);
    RandomAccessReader::Cursor cursor;
    std::vector<uint8_t> got(500);
    reader.Read(0, 0, got.data(), 500, &cursor);
    EXPECT_TRUE(ahead.jobs.empty());  // one read is no pattern yet
    reader.Read(0, 500, got.data(), 500, &cursor);
    // Sequential: blocks 1..6, twice the parallelism.
    EXPECT_EQ(ahead.jobs.size(), 6u);
    ahead.RunAll();
    for (uint64_t k = 1; k <= 6; ++k) EXPECT_TRUE(source.Decoded(0, k)) << k;
    EXPECT_FALSE(source.Decoded(0, 7));
    // Going on into block 1 moves the window one block on.
    reader.Read(0, 1000, got.data(), 500, &cursor);
    EXPECT_EQ(ahead.jobs.size(), 1u);
    // A seek drops what is still queued: the job runs but decodes nothing,
    // and the read after the seek decodes only its own block.
    reader.Read(0, 12000, got.data(), 500, &cursor);
    ahead.RunAll();
    EXPECT_FALSE(source.Decoded(0, 7));
    EXPECT_TRUE(source.Decoded(0, 12));
    EXPECT_FALSE(source.Decoded(0, 13));
    for (uint64_t i = 0; i < 500; ++i) ASSERT_EQ(got[i], StripedSource::Byte(0, 12000 + i));
    // Reads that come a little out of order (the kernel runs several of a
    // file at once) are still sequential.
    reader.Read(0, 13000, got.data(), 500, &cursor);
    reader.Read(0, 12500, got.data(), 500, &cursor);
    EXPECT_FALSE(ahead.jobs.empty());
}

// A first read that starts at the member's first byte and is as long as
// the kernel's read-ahead asks for opens the window at once; a first read of
// a page there, or a long one further on, does not.
TEST(RandomAccessReaderTest, ALongFirstReadFromTheStartOpensTheWindowAtOnce) {
    constexpr uint64_t kLong = RandomAccessReader::kSequentialStartBytes;
    StripedSource source(kLong);
    BlockCache cache(64 * kLong);
    QueuedReadahead ahead(2);
    RandomAccessReader reader(source, cache, &ahead);
    std::vector<uint8_t> got(kLong);
    struct Case {
        uint64_t offset, n;
        size_t jobs;
    };
    for (const Case c :
         {Case{0, kLong, 4}, Case{0, 4096, 0}, Case{kLong, kLong, 0}, Case{0, kLong - 1, 0}}) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.n);
        RandomAccessReader::Cursor cursor;
        ahead.jobs.clear();
        EXPECT_EQ(reader.Read(0, c.offset, got.data(), c.n, &cursor), c.n);
        EXPECT_EQ(ahead.jobs.size(), c.jobs);
        for (uint64_t i = 0; i < c.n; ++i)
            ASSERT_EQ(got[i], StripedSource::Byte(0, c.offset + i)) << i;
    }
}

TEST(RandomAccessReaderTest, TheWindowStaysWithinHalfTheCache) {
    StripedSource source;
    BlockCache cache(4 * StripedSource::kBlockBytes);
    QueuedReadahead ahead(8);
    RandomAccessReader reader(source, cache, &ahead);
    RandomAccessReader::Cursor cursor;
    std::vector<uint8_t> got(100);
    reader.Read(3, 0, got.data(), 100, &cursor);
    reader.Read(3, 100, got.data(), 100, &cursor);
    EXPECT_EQ(ahead.jobs.size(), 2u);  // 2,000 bytes of blocks ahead
}

TEST(RandomAccessReaderTest, OpeningMembersInTableOrderDecodesTheNextOnesAhead) {
    StripedSource source;
    BlockCache cache(64 * StripedSource::kBlockBytes);  // a quarter: 16 blocks ahead
    QueuedReadahead ahead(1);
    RandomAccessReader reader(source, cache, &ahead);
    reader.Opened(0);
    EXPECT_TRUE(ahead.jobs.empty());  // one open is no walk yet
    reader.Opened(1);
    // Members 2..5 (four times the parallelism), each its first 16 blocks...
    // but the budget holds one member's 16,000 bytes at a time.
    EXPECT_EQ(ahead.jobs.size(), 1u);
    ahead.RunAll();
    EXPECT_TRUE(source.Decoded(2, 0));
    EXPECT_TRUE(source.Decoded(2, 15));
    EXPECT_FALSE(source.Decoded(3, 0));
    reader.Opened(2);
    EXPECT_EQ(ahead.jobs.size(), 1u);
    // An open out of order ends the walk: what it had queued decodes nothing.
    reader.Opened(7);
    ahead.RunAll();
    EXPECT_FALSE(source.Decoded(3, 0));
    reader.Opened(1);
    EXPECT_TRUE(ahead.jobs.empty());
}

// With worker threads, whatever the count and the order of the reads, the
// bytes are the unit's (the source's own bytes are the reference).
TEST(RandomAccessReaderTest, WorkersGiveTheSameBytesAtEveryThreadCount) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        StripedSource source;
        BlockCache cache(6 * StripedSource::kBlockBytes);
        ReadaheadWorker workers(threads);
        RandomAccessReader reader(source, cache, &workers);
        std::vector<std::thread> readers;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&, t] {
                RandomAccessReader::Cursor cursor;
                std::mt19937 random{uint32_t(t)};
                std::vector<uint8_t> got(700);
                const int32_t entry = t % 2;
                uint64_t at = 0;
                for (int i = 0; i < 200; ++i) {
                    // Mostly going on, sometimes a seek back or ahead.
                    if (random() % 8 == 0) at = random() % 16000;
                    reader.Opened(entry);
                    const uint64_t n = reader.Read(entry, at, got.data(), got.size(), &cursor);
                    for (uint64_t j = 0; j < n; ++j)
                        if (got[j] != StripedSource::Byte(uint64_t(entry), at + j)) ++wrong;
                    at = n == 0 ? 0 : at + n;
                }
            });
        }
        for (std::thread& thread : readers) thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

#ifndef _WIN32
// The readahead worker runs with the asynchronous signals blocked (an
// interrupt of the mount goes to the thread that handles it), and the thread
// that made it keeps its own mask.
TEST(RandomAccessReaderTest, TheReadaheadWorkerBlocksTheAsynchronousSignals) {
    auto blocked = [] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            if (sigismember(&mask, signal) != 1) return false;
        return true;
    };
    std::mutex lock;
    std::condition_variable done;
    int answer = -1;
    {
        ReadaheadWorker worker;
        EXPECT_FALSE(blocked());
        worker.Request([&] {
            std::lock_guard<std::mutex> hold(lock);
            answer = blocked() ? 1 : 0;
            done.notify_all();
        });
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(done.wait_for(hold, std::chrono::minutes(1), [&] { return answer >= 0; }))
            << "the worker never ran the job";
    }
    EXPECT_EQ(answer, 1);
}
#endif

}  // namespace
}  // namespace duv
