// gca test, extract and cat give the same output at every thread count: the
// same messages on both streams, the same exit status and the same files, on
// good archives of every kind, on damaged and truncated ones and with a wrong
// passphrase. -j 1 is the sequential reader, the others the decoder threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/DependentArchives.h"
#include "support/GcaProgram.h"

namespace duv::testing {
namespace {

namespace fs = std::filesystem;

// The bytes depend only on size and seed, since the standard fixes the output of mt19937, so a
// tree can be rebuilt identically. Numbered lines alternate with 24 letters drawn from a to e,
// which gives data that is repetitive but not constant. The last record usually overshoots and the
// resize cuts it; size 0 gives an empty string.
std::string Content(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) {
        s += "record " + std::to_string(s.size()) + " of " + std::to_string(seed) + "\n";
        for (int i = 0; i < 24; ++i) s.push_back(char('a' + random() % 5));
    }
    s.resize(size);
    return s;
}

class GcaThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root =
            fs::temp_directory_path() / ("gca-threads-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        ASSERT_TRUE(fs::exists(GcaProgram()))
            << "gca is not built beside this test (cmake --build --target gca)";
        source = root / "source";
        WriteFile(source / "a.txt", "hello\n");
        WriteFile(source / "empty.bin", "");
        WriteFile(source / "big" / "one.bin", Content(2500000, 1));
        WriteFile(source / "big" / "two.bin", Content(1300000, 2));
        for (int i = 0; i < 40; ++i) {
            WriteFile(source / "small" / ("f" + std::to_string(i) + ".txt"),
                      Content(900 + i, 10 + i));
        }
        WriteFile(root / "pass.txt", "secret\n");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The archive is written beside the source tree, not inside it, so it cannot pack itself. A
    // failed create is recorded as a test failure, yet the path is still returned and the test
    // goes on.
    fs::path Create(const std::string& name, const std::string& options) {
        const fs::path archive = root / name;
        EXPECT_EQ(
            RunGca("create -q " + options + " " + Quote(archive) + " -C " + Quote(source) + " .",
                   root)
                .status,
            0);
        return archive;
    }

    // Every command's output at each thread count equals its output at -j 1.
    void ExpectSameForEveryCount(const fs::path& archive, const std::string& options) {
        // All runs extract to this one path, so a path printed in a message cannot make two
        // outputs differ.
        const fs::path out = root / "out";
        struct Outputs {
            RunResult test, extract, cat;
            std::map<std::string, std::string> files;
        };
        auto run = [&](const std::string& threads) {
            Outputs o;
            o.test = RunGca("test -v " + threads + " " + options + " " + Quote(archive), root);
            // Files left by the previous thread count would otherwise hide ones that this run
            // fails to write.
            fs::remove_all(out);
            o.extract = RunGca("extract -v " + threads + " " + options + " " + Quote(archive) +
                                   " -o " + Quote(out),
                               root);
            // A run that creates no output directory leaves the map empty, which matches only
            // another run that yielded no files.
            if (fs::exists(out)) o.files = ReadTree(out);
            o.cat = RunGca("cat " + threads + " " + options + " " + Quote(archive), root);
            return o;
        };
        const Outputs one = run("-j 1");
        // The empty string passes no -j at all, which covers the program's own default.
        for (const std::string threads : {"-j 2", "-j 3", "-j 8", ""}) {
            SCOPED_TRACE(archive.filename().string() + " " + threads);
            const Outputs other = run(threads);
            EXPECT_EQ(other.test.status, one.test.status);
            EXPECT_EQ(other.test.out, one.test.out);
            EXPECT_EQ(other.test.err, one.test.err);
            EXPECT_EQ(other.extract.status, one.extract.status);
            EXPECT_EQ(other.extract.out, one.extract.out);
            EXPECT_EQ(other.extract.err, one.extract.err);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of file
            // contents.
            EXPECT_TRUE(other.files == one.files);
            EXPECT_EQ(other.cat.status, one.cat.status);
            EXPECT_TRUE(other.cat.out == one.cat.out);
            EXPECT_EQ(other.cat.err, one.cat.err);
        }
    }

    fs::path root, source;
};

TEST_F(GcaThreadsTest, GoodArchivesOfEveryKind) {
    const std::string pass = "--passphrase-file " + Quote(root / "pass.txt");
    ExpectSameForEveryCount(Create("plain.gca", ""), "");
    ExpectSameForEveryCount(Create("small-blocks.gca", "--block-size 4K"), "");
    ExpectSameForEveryCount(Create("solid.gca", "--solid --block-size 64K"), "");
    ExpectSameForEveryCount(Create("stored.gca", "--store"), "");
    ExpectSameForEveryCount(Create("enc.gca", "--encrypt " + pass), pass);
    ExpectSameForEveryCount(Create("gca3.gca", "--format gca3 --solid " + pass + " --encrypt"),
                            pass);
}

TEST_F(GcaThreadsTest, DamagedTruncatedAndWrongPassphrase) {
    for (const std::string options : {"--block-size 64K", "--solid --block-size 64K"}) {
        const fs::path good = Create("good.gca", options);
        std::string bytes = ReadFile(good);
        // An archive of 900000 bytes would be hit at 300000, 450000 and 895000. The last
        // subtraction needs more than 5000 bytes, or the unsigned result wraps.
        for (size_t at : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 5000}) {
            std::string damaged = bytes;
            // XOR with a nonzero value always changes the byte, and working on a fresh copy leaves
            // exactly one damaged byte per archive.
            damaged[at] = char(damaged[at] ^ 0x41);
            WriteFile(root / "damaged.gca", damaged);
            ExpectSameForEveryCount(root / "damaged.gca", "");
        }
        WriteFile(root / "cut.gca", bytes.substr(0, bytes.size() * 2 / 3));
        ExpectSameForEveryCount(root / "cut.gca", "");
        fs::remove(good);
    }
    const fs::path enc =
        Create("enc.gca", "--encrypt --passphrase-file " + Quote(root / "pass.txt"));
    WriteFile(root / "wrong.txt", "wrong\n");
    // Only the readers get the wrong passphrase; the archive itself was created with the right
    // one.
    ExpectSameForEveryCount(enc, "--passphrase-file " + Quote(root / "wrong.txt"));
}

// Coded members between members of random bytes, whose blocks are stored
// ("GCF0") ones: a damaged coded block leaves the stored members after it
// intact at every thread count, as on the sequential reader.
TEST_F(GcaThreadsTest, StoredMembersAfterDamageAreIntact) {
    const fs::path mixed = root / "mixed";
    std::mt19937 random(7);
    for (int i = 0; i < 16; ++i) {
        std::string noise(20000 + 3000 * i, '\0');
        for (char& ch : noise) ch = char(random());
        WriteFile(mixed / ("m" + std::to_string(10 + i) + "a.txt"), Content(30000 + 1000 * i, i));
        WriteFile(mixed / ("m" + std::to_string(10 + i) + "b.bin"), noise);
    }
    const fs::path good = root / "mixed.gca";
    ASSERT_EQ(RunGca("create -q " + Quote(good) + " -C " + Quote(mixed) + " .", root).status, 0);
    const std::string bytes = ReadFile(good);
    // Where each member's data begin, from the listing: the data area's start
    // and the packed sizes in table order (text first in each pair).
    auto numbers = [](const std::string& json, const std::string& key) {
        std::vector<uint64_t> found;
        for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
            found.push_back(std::stoull(json.substr(at + key.size())));
        }
        return found;
    };
    const std::vector<uint64_t> start =
        numbers(RunGca("info --json " + Quote(good), root).out, "\"data_area_start\": ");
    const std::vector<uint64_t> packed =
        numbers(RunGca("list --json " + Quote(good), root).out, "\"packed_size\": ");
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(packed.size(), 33u);  // and the total
    std::vector<uint64_t> offsets{start[0]};
    for (size_t i = 0; i < 32; ++i) offsets.push_back(offsets.back() + packed[i]);
    for (size_t member : {0, 6, 12}) {
        const size_t at = size_t(offsets[member] + packed[member] / 2);
        std::string damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0x40);
        WriteFile(root / "damaged.gca", damaged);
        ExpectSameForEveryCount(root / "damaged.gca", "");
    }
}

// Member d1's only block reads an entry member d0's block set. A member's
// blocks start on an empty table, so d1 fails whether it is tested alone or
// after d0, on the sequential reader and on the decoder threads.
TEST_F(GcaThreadsTest, AMemberNeverUsesAnotherMembersEntries) {
    const test::DependentCase c{
        "across members",
        false,
        false,
        {test::SettingBlock(),
         test::Concat({test::StoredBlock(test::Text("q")), test::DependentBlock()})},
        {test::Text("abc"), test::Concat({test::Text("q"), test::DependentBytes()})}};
    const test::Bytes archive = test::DependentArchive(c);
    const fs::path path = root / "dependent.gca";
    WriteFile(path, std::string(archive.begin(), archive.end()));
    for (const std::string selection : {"", " d1", " d1 d0"}) {
        SCOPED_TRACE("test" + selection);
        for (const std::string threads : {"-j 1", "-j 2", "-j 3"}) {
            const RunResult run = RunGca("test " + threads + " " + Quote(path) + selection, root);
            EXPECT_EQ(run.status, 1) << threads;
            EXPECT_NE(run.err.find("d1: damaged data"), std::string::npos) << threads << run.err;
            EXPECT_EQ(run.err.find("d0:"), std::string::npos) << threads << run.err;
        }
    }
    ExpectSameForEveryCount(path, "");
}

}  // namespace
}  // namespace duv::testing
