// gca mount against the kernel's FUSE module: archives made by gca itself
// are mounted, read whole and at random offsets from many threads, compared
// with the files they were made from, and unmounted every way a user does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MountProcess.h"
#include "hostile/HostileArchives.h"
#include "support/GcaProgram.h"
#include "tool/TestArchives.h"
#include "writer/GcaWriter.h"

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

// A u8 literal is made of char8_t, which std::string does not take directly. The UTF-8 bytes are
// copied one for one, so the result can be used as a path or compared with names read back from
// the mount.
std::string U8(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

// Both rights are asked for, since a FUSE program reads requests from the device and writes its
// replies to it. SetUp skips on false, while FuseIsAvailable fails on it.
bool FuseAvailable() {
    return access("/dev/fuse", R_OK | W_OK) == 0;
}

// pread of exactly what is there, or the errno of the failure as a negative count.
ssize_t ReadAt(int fd, std::string& out, size_t size, off_t offset) {
    // The buffer must have its full size before pread writes into it. After a failure it keeps
    // that size, so callers look at the returned count before the contents.
    out.assign(size, '\0');
    size_t got = 0;
    // pread may deliver less than asked without being at the end, so the rest is asked for again
    // from where it stopped. An error after some bytes have arrived still returns the negative
    // errno and drops the count, so a damaged block late in a long read cannot pass as a short
    // read.
    while (got < size) {
        ssize_t n = pread(fd, out.data() + got, size - got, offset + off_t(got));
        if (n < 0) return -errno;
        if (n == 0) break;
        got += size_t(n);
    }
    out.resize(got);
    return ssize_t(got);
}

class MountTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(FuseAvailable())
            << "/dev/fuse is missing or not usable: the mount cannot be tested";
        root = fs::temp_directory_path() / ("gca-mount-" + std::to_string(std::random_device()()));
        fs::create_directories(root / "mnt");
    }
    void TearDown() override {
        mounts.clear();  // unmounts before the folders go
        std::error_code ec;
        if (!root.empty() && !IsMountPoint(root / "mnt")) fs::remove_all(root, ec);
    }

    RunResult Gca(const std::string& arguments) { return RunGca(arguments, root); }

    // The files every mount shows: Shift-JIS names (0x5C is the second byte
    // of 表 and ソ), an empty file, nested folders, and a file of many blocks.
    fs::path MakeSourceTree() { return duv::testing::MakeSourceTree(root / "source", 700000); }

    fs::path Create(const fs::path& source, const std::string& format, const std::string& name) {
        const fs::path archive = root / name;
        // format goes into the command line unquoted, so one string may carry several options.
        // With -C and "." the member names are relative to source, which lets the mount be
        // compared with source directly.
        RunResult made = Gca("create -q " + Quote(archive) + " -C " + Quote(source) + " . " +
                             format + PassphraseArgument(format));
        // Only an EXPECT, because ASSERT cannot be used in a function that returns a value. The
        // path comes back even when gca failed, and the mount that follows fails too.
        EXPECT_EQ(made.status, 0) << made.err;
        return archive;
    }

    // Works out the option and also writes the file it names, while Create is still building its
    // command. The file stays in root, and BackgroundMountStaysUntilFusermount uses it again for
    // its own mount. The line break at its end is no part of the passphrase: the other tests mount
    // with GCA_PASSPHRASE, which has none.
    std::string PassphraseArgument(const std::string& format) {
        if (format.find("--encrypt") == std::string::npos) return "";
        fs::path file = root / "passphrase.txt";
        WriteFile(file, "kawa zu 42\n");
        return " --passphrase-file " + Quote(file);
    }

    // Mounts archive on root/mnt in the foreground; the mount lives until the
    // test ends or it is unmounted.
    MountProcess& Mount(const fs::path& archive, std::vector<std::string> arguments = {},
                        std::vector<std::string> environment = {}) {
        // Held by pointer because a MountProcess cannot be copied or moved, and so that a
        // reference returned earlier stays valid when the vector grows.
        mounts.push_back(std::make_unique<MountProcess>());
        std::string error;
        bool started =
            mounts.back()->Start(archive, root / "mnt", arguments, root, environment, &error);
        EXPECT_TRUE(started) << error;
        return *mounts.back();
    }

    // relative must not start with a slash: joining an absolute path would replace root / "mnt"
    // and the test would look outside the mount.
    fs::path Mounted(const std::string& relative) { return root / "mnt" / fs::path(relative); }

    fs::path root;
    std::vector<std::unique_ptr<MountProcess>> mounts;
};

// A plain TEST in a suite of its own, since the fixture's SetUp would skip it in the very case it
// has to report.
TEST(MountSuite, FuseIsAvailable) {
    // The mount tests need the kernel's FUSE module; without it each of them
    // fails, and this one says so first.
    ASSERT_TRUE(FuseAvailable())
        << "/dev/fuse is missing or not usable: the mount tests did not run";
}

// For each format the tree is packed, mounted, compared whole and unmounted again, all at the same
// mount point.
TEST_F(MountTest, ShowsTheSourceTreeInEveryFormat) {
    const fs::path source = MakeSourceTree();
    const char* formats[] = {
        "",
        "--store",
        "--solid",
        "--format gca3 --solid --block-size 4K",
        "--forward --block-size 64K",
        "--encrypt",
        "--solid --encrypt --block-size 16K",
    };
    int n = 0;
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const fs::path archive = Create(source, format, "a" + std::to_string(n++) + ".gca");
        std::vector<std::string> env;
        if (std::string(format).find("--encrypt") != std::string::npos)
            env.push_back("GCA_PASSPHRASE=kawa zu 42");
        MountProcess& mount = Mount(archive, {}, env);
        // diff -r ends with 0 only when both trees have the same names and the same contents, so a
        // file missing from the mount and one too many both fail here.
        EXPECT_EQ(RunProgram({"/usr/bin/diff", "-r", source.string(), (root / "mnt").string()}), 0);

        struct stat archiveStat {
        }, fileStat{}, folderStat{};
        ASSERT_EQ(stat(archive.c_str(), &archiveStat), 0);
        ASSERT_EQ(stat(Mounted("sub/dir/big.bin").c_str(), &fileStat), 0);
        ASSERT_EQ(stat(Mounted("sub").c_str(), &folderStat), 0);
        // The members show the modification time of the archive itself, not that of the source
        // file they came from.
        EXPECT_EQ(fileStat.st_mtime, archiveStat.st_mtime);
        EXPECT_EQ(fileStat.st_size, 700000);
        // The whole mode is compared, type and permission bits together: files are readable by all
        // and writable by none, and folders can also be entered.
        EXPECT_EQ(fileStat.st_mode, S_IFREG | 0444);
        EXPECT_EQ(folderStat.st_mode, S_IFDIR | 0555);

        // The order matters: the unmount makes the child end, Wait collects its status, and only
        // then is the mount point sure to be free for the next format.
        EXPECT_TRUE(mount.Unmount());
        EXPECT_EQ(mount.Wait(), 0) << mount.Stderr();
        EXPECT_FALSE(IsMountPoint(root / "mnt"));
    }
}

TEST_F(MountTest, RandomReadsMatchTheSourceInEveryKindOfMember) {
    const fs::path source = MakeSourceTree();
    const std::string expected = ReadFile(source / "sub" / "dir" / "big.bin");
    const char* formats[] = {
        "--block-size 64K",
        "--store",
        "--store --encrypt",
        "--encrypt --block-size 64K",
        "--solid --block-size 64K",
        "--solid --encrypt --block-size 64K",
        "--format gca3 --forward --block-size 64K",
    };
    int n = 0;
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const fs::path archive = Create(source, format, "r" + std::to_string(n++) + ".gca");
        std::vector<std::string> env;
        if (std::string(format).find("--encrypt") != std::string::npos)
            env.push_back("GCA_PASSPHRASE=kawa zu 42");
        MountProcess& mount = Mount(archive, {"-o", "cache=1M"}, env);
        int fd = open(Mounted("sub/dir/big.bin").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Across every block border, then anywhere; reads past the end are short.
        std::vector<std::pair<off_t, size_t>> reads;
        // There are ten borders, from 65536 to 655360. The first read takes the last byte of one
        // block and the first of the next. The second spans two borders: for 65536 it runs from
        // 62536 to 132536 and so passes 131072 too. For the last border it starts at 652360 and is
        // cut off at the end of the file.
        for (off_t border = 65536; border < 700000; border += 65536) {
            reads.push_back({border - 1, 2});
            reads.push_back({border - 3000, 70000});
        }
        // A fixed seed repeats the same reads in every run, so a failing offset can be found
        // again.
        std::mt19937 random(7);
        for (int i = 0; i < 200; ++i)
            reads.push_back({off_t(random() % 700000), random() % 9000 + 1});
        // Only 10 of the 4096 bytes are there. The next read starts exactly at the end and must
        // give nothing; substr allows that offset and returns an empty string, but would throw for
        // one beyond it.
        reads.push_back({699990, 4096});
        reads.push_back({700000, 10});
        for (auto [offset, size] : reads) {
            std::string got;
            ASSERT_GE(ReadAt(fd, got, size, offset), 0) << offset;
            ASSERT_EQ(got, expected.substr(size_t(offset), size)) << offset << " " << size;
        }
        // Closed before Unmount, because an open descriptor keeps the mount busy and a plain
        // fusermount3 -u would be refused.
        close(fd);
        EXPECT_TRUE(mount.Unmount());
        EXPECT_EQ(mount.Wait(), 0) << mount.Stderr();
    }
}

// Sequential reads decode blocks ahead on the mount's threads, and a walk
// through the files decodes the next members ahead: at every thread count
// the files are the source's, also when a read seeks back into the window
// or past it (the kernel's cached pages dropped first, so the reads reach
// the mount).
TEST_F(MountTest, ReadsAheadAtEveryThreadCountAndSeeksInsideTheWindow) {
    const fs::path source = MakeSourceTree();
    WriteFile(source / "long.bin", MakeContent(3000000, 21));
    for (int i = 0; i < 40; ++i)
        WriteFile(source / "many" / ("f" + std::to_string(100 + i) + ".txt"),
                  MakeContent(3000 + size_t(i) * 700, uint32_t(i)));
    const std::string expected = ReadFile(source / "long.bin");
    for (const char* wrong : {"threads=0", "threads=65", "threads=x", "threads="}) {
        RunResult r =
            Gca("mount " + Quote(root / "none.gca") + " " + Quote(root / "mnt") + " -o " + wrong);
        EXPECT_EQ(r.status, 2) << wrong;
        EXPECT_NE(r.err.find("not a thread count"), std::string::npos) << r.err;
    }
    int n = 0;
    for (const char* format : {"--block-size 64K", "--solid --encrypt --block-size 64K"}) {
        const fs::path archive = Create(source, format, "ahead" + std::to_string(n++) + ".gca");
        for (const char* threads : {"1", "2", "8"}) {
            SCOPED_TRACE(std::string(format) + " threads=" + threads);
            MountProcess& mount = Mount(archive, {"-o", std::string("cache=2M,threads=") + threads},
                                        {"GCA_PASSPHRASE=kawa zu 42"});
            EXPECT_EQ(RunProgram({"/usr/bin/diff", "-r", source.string(), (root / "mnt").string()}),
                      0);
            int fd = open(Mounted("long.bin").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            std::string got;
            const std::pair<off_t, size_t> reads[] = {
                {0, 131072},      {131072, 131072}, {262144, 131072}, {393216, 131072},
                {200000, 100000}, {300000, 131072}, {2000000, 65536}, {2065536, 131072},
                {100, 70000},     {2999000, 4096},  {524288, 131072},
            };
            for (auto [offset, size] : reads) {
                ASSERT_GE(ReadAt(fd, got, size, offset), 0) << offset;
                ASSERT_EQ(got, expected.substr(size_t(offset), size)) << offset;
                if (offset == 393216) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            }
            close(fd);
            EXPECT_TRUE(mount.Unmount());
            EXPECT_EQ(mount.Wait(), 0) << mount.Stderr();
            mounts.clear();
        }
    }
}

// A second and a half in make test; make soak sets DUV_SOAK_SECONDS for longer.
std::chrono::milliseconds LoadTestLength() {
    // A value that is not a number counts as 0 and is raised to a tenth of a second. The length
    // holds for each format in the load test, so 60 makes that test run for about two minutes.
    const char* seconds = std::getenv("DUV_SOAK_SECONDS");
    const double length = seconds != nullptr ? std::atof(seconds) : 1.5;
    return std::chrono::milliseconds(int64_t(std::max(length, 0.1) * 1000));
}

TEST_F(MountTest, ThirtyTwoConcurrentReadersSeeTheSourceBytes) {
    const fs::path source = MakeSourceTree();
    // Added before the archives are made, so that it is packed along with the rest of the tree.
    WriteFile(source / "second.bin", MakeContent(400000, 9));
    const std::string files[] = {"sub/dir/big.bin", "second.bin", U8(u8"日本語/表示.txt")};
    std::vector<std::string> expected;
    for (const std::string& f : files) expected.push_back(ReadFile(source / fs::path(f)));
    // Member blocks of their own, and one solid index shared by every thread.
    int n = 0;
    for (const char* format : {"--block-size 64K", "--solid --encrypt --block-size 64K"}) {
        SCOPED_TRACE(format);
        const fs::path archive = Create(source, format, "load" + std::to_string(n++) + ".gca");
        MountProcess& mount = Mount(archive, {"-o", "cache=256K"}, {"GCA_PASSPHRASE=kawa zu 42"});

        // Half the threads open their own descriptors, half share one per file.
        std::vector<int> shared;
        // A failed open is not checked here; the threads that get the descriptor see a negative
        // number and count it as a failure.
        for (const std::string& f : files) shared.push_back(open(Mounted(f).c_str(), O_RDONLY));
        // The threads only count; the expectations are checked once after the join, so one fault
        // does not print thousands of messages.
        std::atomic<int> mismatches{0}, failures{0};
        std::atomic<uint64_t> reads{0};
        const auto end = std::chrono::steady_clock::now() + LoadTestLength();
        std::vector<std::thread> threads;
        for (int t = 0; t < 32; ++t) {
            // t is captured by value because the loop changes it while the threads run. Everything
            // else is shared by reference and stays alive until the join below.
            threads.emplace_back([&, t] {
                std::mt19937 random(uint32_t(t) + 100);
                const size_t which = size_t(t) % 3;
                // The file goes by t % 3 and the descriptor by t % 2, so each file is read both
                // ways: thread 0 opens file 0 for itself and thread 3 uses the shared descriptor
                // for the same file. Sharing works because pread takes its offset as an argument
                // and leaves the descriptor's position alone.
                int fd = t % 2 ? shared[which] : open(Mounted(files[which]).c_str(), O_RDONLY);
                if (fd < 0) return void(++failures);
                const std::string& want = expected[which];
                std::string got;
                while (std::chrono::steady_clock::now() < end) {
                    // The file must not be empty, or this would divide by zero. The offset lies
                    // inside the file, but offset plus size may pass its end; substr then cuts the
                    // expected bytes just as the read is cut.
                    off_t offset = off_t(random() % want.size());
                    size_t size = random() % 20000 + 1;
                    if (ReadAt(fd, got, size, offset) < 0) {
                        ++failures;
                    } else if (got != want.substr(size_t(offset), size)) {
                        ++mismatches;
                    }
                    ++reads;
                }
                // Only the threads with even numbers own their descriptor. The shared ones are
                // closed after the join, when no thread can still be reading from them.
                if (t % 2 == 0) close(fd);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int fd : shared) close(fd);
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(mismatches.load(), 0);
        // Guards against an empty pass: with no reads at all, both counts above would be 0 as
        // well.
        EXPECT_GT(reads.load(), 32u);
        EXPECT_TRUE(mount.Unmount());
        EXPECT_EQ(mount.Wait(), 0) << mount.Stderr();
    }
}

TEST_F(MountTest, DamagedDataFailWithEioWhereTheyAreNeededAndTheRestReads) {
    const fs::path source = root / "source";
    WriteFile(source / "a-first.bin", MakeContent(300000, 5));
    WriteFile(source / "b-second.txt", MakeContent(20000, 6));
    WriteFile(source / "c-third.txt", MakeContent(30000, 7));
    WriteFile(source / "d-fourth.bin", MakeContent(200000, 8));
    const fs::path archive = Create(source, "--block-size 64K", "broken.gca");
    // Members are stored in name order: five blocks of a-first.bin, then one
    // of b-second.txt, one of c-third.txt and four of d-fourth.bin.
    std::string bytes = ReadFile(archive);
    // Reads a little-endian 32-bit number. The cast to uint8_t comes first because char may be
    // signed, and a byte such as 0xFF would otherwise spread ones over the upper bits.
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    // Walk the block headers from the data area, which follows the header
    // (its size is the word at 12): "GCF0" size bytes, "GCF1" and "GCF2"
    // headers of 24 and 28 bytes with the two stream lengths at 16.
    std::vector<size_t> blocks;
    // The walk stops after nine blocks because the last one needed is index 8, the second block of
    // d-fourth.bin: 0 to 4 belong to a-first.bin, 5 to b-second.txt, 6 to c-third.txt. The size
    // check keeps the header words read below inside the archive.
    for (size_t at = word(12); blocks.size() < 9 && at + 28 < bytes.size();) {
        blocks.push_back(at);
        const char kind = bytes[at + 3];
        // A "GCF1" block with stream lengths 1000 and 500, for example, moves at on by 24 + 1000 +
        // 500 = 1524 bytes.
        at += kind == '0' ? 8 + word(at + 4)
                          : (kind == '1' ? 24 : 28) + word(at + 16) + word(at + 20);
    }
    ASSERT_EQ(blocks.size(), 9u);
    // A tag at the ninth position shows that the steps have kept to the block starts; otherwise
    // the changes below would hit arbitrary bytes.
    ASSERT_EQ(bytes.substr(blocks[8], 3), "GCF");
    // The third block of a-first.bin claims a literal stream beyond any block.
    for (size_t i = 8; i < 12; ++i) bytes[blocks[2] + i] = '\xFF';
    // The coded bytes of b-second.txt's one block are garbled: only its
    // CRC-32 can tell.
    for (size_t i = blocks[5] + 40; i < blocks[5] + 80; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
    // So are those of d-fourth.bin's second block: reading the member
    // through to its end fails, by the block's own damage or the CRC-32.
    for (size_t i = blocks[8] + 40; i < blocks[8] + 80; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
    WriteFile(archive, bytes);

    // The mount must come up despite the damage, which is found only when a block is read.
    MountProcess& mount = Mount(archive);
    const std::string first = ReadFile(source / "a-first.bin");
    int fd = open(Mounted("a-first.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string got;
    // The blocks before the damaged one read; from it on every read fails.
    EXPECT_EQ(ReadAt(fd, got, 4096, 70000), 4096);
    EXPECT_EQ(got, first.substr(70000, 4096));
    EXPECT_EQ(ReadAt(fd, got, 4096, 140000), -EIO);
    EXPECT_EQ(ReadAt(fd, got, 4096, 250000), -EIO);
    EXPECT_EQ(ReadAt(fd, got, 4096, 140000), -EIO);
    close(fd);
    fd = open(Mounted("b-second.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadAt(fd, got, 100, 0), -EIO);
    close(fd);
    EXPECT_EQ(ReadFile(Mounted("c-third.txt")), ReadFile(source / "c-third.txt"));
    fd = open(Mounted("d-fourth.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The first block is intact, so early parts of this read may succeed; ReadAt still returns the
    // error that ends it.
    EXPECT_EQ(ReadAt(fd, got, 200000, 0), -EIO);
    close(fd);
    EXPECT_TRUE(mount.Unmount());
    // Damaged members do not change the exit status: the mount itself ended as it should. Standard
    // error is read after this, when the child can add nothing more.
    EXPECT_EQ(mount.Wait(), 0);
    // One message for each damaged block, however often it was read.
    const std::string err = mount.Stderr();
    EXPECT_NE(err.find("d-fourth.bin: damaged data"), std::string::npos) << err;
    for (const char* name : {"a-first.bin", "b-second.txt"}) {
        // The second search starts one byte after the first hit and must find nothing. a-first.bin
        // had three failing reads above and may still be named only once.
        size_t at = err.find(std::string(name) + ": damaged data");
        EXPECT_NE(at, std::string::npos) << name << "\n" << err;
        EXPECT_EQ(err.find(std::string(name) + ": damaged data", at + 1), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("c-third.txt"), std::string::npos) << err;
}

// The format checks members, not blocks: a byte changed in a solid
// archive's stored blocks decodes without a fault, so only the member's
// CRC-32 can tell. Copying the member fails on the read that completes it;
// the members beside it in the same blocks read.
TEST_F(MountTest, ASolidMemberReadToItsEndIsCheckedAgainstItsCrc) {
    const fs::path source = root / "source";
    WriteFile(source / "a.bin", MakeContent(300000, 11));
    WriteFile(source / "b.bin", MakeContent(200000, 12));
    WriteFile(source / "c.txt", MakeContent(5000, 13));
    WriterOptions options;
    options.variant = ArchiveVariant::Gca1;
    options.compressData = false;
    options.blockSize = 65536;
    const fs::path archive = WriteArchiveFile(root / "solid.gca",
                                              {{"a.bin", ReadFile(source / "a.bin")},
                                               {"b.bin", ReadFile(source / "b.bin")},
                                               {"c.txt", ReadFile(source / "c.txt")}},
                                              options);
    std::string bytes = ReadFile(archive);
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    // The data area (after the header, whose size is the word at 12) is a
    // run of "GCF0" blocks: magic, size, bytes. Byte 1000 of b.bin is byte
    // 301000 of the run: in block 4.
    const size_t block = word(12) + 4 * (8 + 65536);
    ASSERT_EQ(bytes.substr(block, 4), "GCF0");
    ASSERT_EQ(word(block + 4), 65536u);
    bytes[block + 8 + (301000 - 4 * 65536)] ^= 0x01;
    WriteFile(archive, bytes);

    MountProcess& mount = Mount(archive);
    EXPECT_NE(RunProgram({"/bin/cp", Mounted("b.bin").string(), (root / "b.out").string()}), 0);
    std::string got;
    int fd = open(Mounted("b.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadAt(fd, got, 100, 50000), -EIO);  // every read once it failed
    close(fd);
    EXPECT_EQ(ReadFile(Mounted("a.bin")), ReadFile(source / "a.bin"));
    EXPECT_EQ(ReadFile(Mounted("c.txt")), ReadFile(source / "c.txt"));
    EXPECT_TRUE(mount.Unmount());
    EXPECT_EQ(mount.Wait(), 0);
    const std::string err = mount.Stderr();
    const size_t at = err.find("b.bin: damaged data");
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_NE(err.find("CRC-32 mismatch"), std::string::npos) << err;
    EXPECT_EQ(err.find("b.bin: damaged data", at + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("a.bin"), std::string::npos) << err;
}

// Each call must fail with EROFS itself, also where another error would be likely: rmdir on a
// folder that is not empty, removexattr on an attribute that is not there, chown by an ordinary
// user.
TEST_F(MountTest, RefusesEveryChangeWithEROFS) {
    const fs::path source = MakeSourceTree();
    const fs::path archive = Create(source, "", "ro.gca");
    MountProcess& mount = Mount(archive);
    const std::string file = Mounted("a.txt").string();
    const std::string folder = Mounted("sub").string();
    const std::string fresh = Mounted("new.txt").string();
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const struct timespec times[2] = {{0, 0}, {0, 0}};
    const Case cases[] = {
        {"open for writing", [&] { return open(file.c_str(), O_WRONLY); }},
        {"open for reading and writing", [&] { return open(file.c_str(), O_RDWR); }},
        {"open to truncate", [&] { return open(file.c_str(), O_RDONLY | O_TRUNC); }},
        {"create", [&] { return open(fresh.c_str(), O_WRONLY | O_CREAT, 0644); }},
        {"mkdir", [&] { return mkdir(Mounted("newdir").c_str(), 0755); }},
        {"unlink", [&] { return unlink(file.c_str()); }},
        {"rmdir", [&] { return rmdir(folder.c_str()); }},
        {"rename", [&] { return rename(file.c_str(), fresh.c_str()); }},
        {"truncate", [&] { return truncate(file.c_str(), 0); }},
        {"chmod", [&] { return chmod(file.c_str(), 0777); }},
        {"chown", [&] { return chown(file.c_str(), 1, 1); }},
        {"utimens", [&] { return utimensat(AT_FDCWD, file.c_str(), times, 0); }},
        {"setxattr", [&] { return setxattr(file.c_str(), "user.x", "1", 1, 0); }},
        {"removexattr", [&] { return removexattr(file.c_str(), "user.x"); }},
        {"symlink", [&] { return symlink("a.txt", fresh.c_str()); }},
        {"link", [&] { return link(file.c_str(), fresh.c_str()); }},
    };
    for (const Case& c : cases) {
        // Cleared first, so that a value left by the call before cannot pass for this one's.
        errno = 0;
        int result = c.call();
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_EQ(errno, EROFS) << c.what << ": " << std::strerror(errno);
        if (result >= 0) close(result);
    }
    EXPECT_EQ(ReadFile(Mounted("a.txt")), "hello\n");
    EXPECT_TRUE(mount.Unmount());
    EXPECT_EQ(mount.Wait(), 0);
}

TEST_F(MountTest, LeavesOutRefusedNamesSaysSoOnceAndNumbersASecondFileOfOneName) {
    std::vector<WriterMember> members;
    auto add = [&](const std::string& name, const std::string& data) {
        WriterMember m;
        m.name = name;
        m.data.assign(data.begin(), data.end());
        members.push_back(std::move(m));
    };
    add("ok.txt", "first");
    add("..\\evil.txt", "up");
    add("\\absolute.txt", "root");
    add("dir\\..\\..\\x", "up twice");
    add("ok.txt", "second");
    add("f", "a file");
    add("f\\g", "under a file");
    add("dir\\", "");
    add("dir\\in.txt", "inside");
    add("\x95\x5C.txt", "sjis");  // 表.txt: 0x5C is the second byte, not a separator
    add("man3\\Locale::gettext.3pm.gz", "perl");  // ':' is an ordinary character here
    add("c:drive.txt", "drive");                  // a drive prefix is not
    const fs::path archive = root / "names.gca";
    std::string error;
    WriterOptions options;
    options.allowDuplicateNames = true;
    ASSERT_TRUE(GcaWriter(options).Write(archive.string(), members, &error)) << error;

    MountProcess& mount = Mount(archive);
    std::map<std::string, std::string> tree = ReadTree(root / "mnt");
    // The second ok.txt shows as extraction writes it.
    std::map<std::string, std::string> expected = {
        {"ok.txt", "first"},      {"ok (2).txt", "second"},
        {"f", "a file"},          {"dir/in.txt", "inside"},
        {U8(u8"表.txt"), "sjis"}, {"man3/Locale::gettext.3pm.gz", "perl"}};
    EXPECT_EQ(tree, expected);
    EXPECT_TRUE(mount.Unmount());
    EXPECT_EQ(mount.Wait(), 0);
    const std::string err = mount.Stderr();
    for (const char* name : {"../evil.txt", "/absolute.txt", "dir/../../x", "f/g", "c:drive.txt"}) {
        size_t at = err.find(std::string(": ") + name + ": ");
        EXPECT_NE(at, std::string::npos) << name << "\n" << err;
        EXPECT_EQ(err.find(std::string(": ") + name + ": ", at + 1), std::string::npos) << name;
    }
    EXPECT_EQ(err.find(": ok.txt: "), std::string::npos) << err;
}

// A name longer than the kernel lets a file system show would fail the
// whole listing of its folder: it is left out, and the other members show.
// Past the first few, members left out are counted rather than listed.
TEST_F(MountTest, LeavesOutNamesTooLongToShowAndCountsThemPastTheFirstFew) {
    std::vector<WriterMember> members;
    auto add = [&](const std::string& name, const std::string& data) {
        WriterMember m;
        m.name = name;
        m.data.assign(data.begin(), data.end());
        members.push_back(std::move(m));
    };
    add("ok.txt", "ok");
    add(std::string(4096, 'a'), "long");
    add("dir\\" + std::string(300, 'b') + "\\x.txt", "under a long folder");
    add("dir\\in.txt", "inside");
    add(std::string(255, 'e'), "the longest name shown");
    for (int i = 0; i < 30; ++i) add(std::string(256 + size_t(i), 'c'), "one of many");
    const fs::path archive = root / "long.gca";
    std::string error;
    ASSERT_TRUE(GcaWriter(WriterOptions()).Write(archive.string(), members, &error)) << error;

    MountProcess& mount = Mount(archive);
    std::map<std::string, std::string> tree = ReadTree(root / "mnt");
    std::map<std::string, std::string> expected = {
        {"ok.txt", "ok"},
        {"dir/in.txt", "inside"},
        {std::string(255, 'e'), "the longest name shown"}};
    EXPECT_EQ(tree, expected);
    EXPECT_TRUE(mount.Unmount());
    EXPECT_EQ(mount.Wait(), 0);
    const std::string err = mount.Stderr();
    size_t listed = 0;
    for (size_t at = err.find("longer than 255 bytes"); at != std::string::npos;
         at = err.find("longer than 255 bytes", at + 1))
        ++listed;
    EXPECT_EQ(listed, 20u) << err;
    EXPECT_NE(err.find(std::string(4096, 'a')), std::string::npos);
    EXPECT_NE(err.find("and 12 more members left out"), std::string::npos) << err;
}

TEST_F(MountTest, EndsCleanlyOnEachSignalWithTheShellsStatus) {
    const fs::path source = MakeSourceTree();
    const fs::path archive = Create(source, "", "signals.gca");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        MountProcess& mount = Mount(archive);
        EXPECT_EQ(ReadFile(Mounted("a.txt")), "hello\n");
        mount.Signal(signal);
        EXPECT_EQ(mount.Wait(), 128 + signal) << mount.Stderr();
        EXPECT_FALSE(IsMountPoint(root / "mnt"));
        EXPECT_EQ(mount.Stderr(), "");  // nothing but errors
    }
    // -v adds the cache's figures.
    MountProcess& verbose = Mount(archive, {"-v"});
    EXPECT_EQ(ReadFile(Mounted("a.txt")), "hello\n");
    verbose.Signal(SIGINT);
    EXPECT_EQ(verbose.Wait(), 128 + SIGINT);
    EXPECT_NE(verbose.Stderr().find("unmounted ("), std::string::npos) << verbose.Stderr();
}

// Without -f the command returns while the mount lives on in the background. No MountProcess knows
// of it, so nothing in TearDown would unmount it and the test has to do so itself.
TEST_F(MountTest, BackgroundMountStaysUntilFusermount) {
    const fs::path source = MakeSourceTree();
    const fs::path archive = Create(source, "--encrypt", "bg.gca");
    // Create wrote this file when it packed the archive with --encrypt.
    fs::path passphrase = root / "passphrase.txt";
    // Without a passphrase (and no terminal to ask on) the mount is refused.
    RunResult refused = Gca("mount " + Quote(archive) + " " + Quote(root / "mnt"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("passphrase"), std::string::npos) << refused.err;
    EXPECT_FALSE(IsMountPoint(root / "mnt"));

    RunResult mounted = Gca("mount " + Quote(archive) + " " + Quote(root / "mnt") +
                            " --passphrase-file " + Quote(passphrase));
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    // Checked without waiting: the mount must already be in place when the command returns.
    EXPECT_TRUE(IsMountPoint(root / "mnt"));
    EXPECT_EQ(ReadFile(Mounted("sub/dir/big.bin")), ReadFile(source / "sub" / "dir" / "big.bin"));
    EXPECT_EQ(RunProgram({"/usr/bin/fusermount3", "-u", (root / "mnt").string()}), 0);
    EXPECT_FALSE(IsMountPoint(root / "mnt"));
}

// A plain header over enciphered member data opens without a passphrase,
// but every read would fail: the mount asks for one as the tool does.
TEST_F(MountTest, AsksForThePassphraseWhenOnlyTheMemberDataAreEnciphered) {
    WriterOptions dataOnly;
    dataOnly.encryptData = true;
    dataOnly.passphrase = "kawa zu 42";
    const fs::path archive =
        WriteArchiveFile(root / "data-only.gca", {{"s.txt", "secret"}}, dataOnly);
    // In the background, so that a mount made in error ends the test rather than holding it.
    RunResult refused = Gca("mount " + Quote(archive) + " " + Quote(root / "mnt"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("member data are enciphered: a passphrase is needed"),
              std::string::npos)
        << refused.err;
    if (IsMountPoint(root / "mnt")) {
        ADD_FAILURE() << "mounted without a passphrase";
        RunProgram({"/usr/bin/fusermount3", "-u", (root / "mnt").string()});
    }

    WriteFile(root / "passphrase.txt", "kawa zu 42\n");
    Mount(archive, {"--passphrase-file", (root / "passphrase.txt").string()});
    EXPECT_EQ(ReadFile(Mounted("s.txt")), "secret");
}

// The mount opens archives as gca list and test do, so it refuses what they
// refuse, with their words (in the background: a mount made in error ends
// rather than holding the test).
// Members whose declared sizes nothing in the file can back (the hostile
// table's cases) are listed with those sizes, their reads fail with EIO
// before anything of them is read, and the sound member beside them reads.
TEST_F(MountTest, MembersOfSizesTheirDataCannotBackFailWithEio) {
    for (const hostile::HostileCase& c : hostile::HostileCases()) {
        if (c.name.find("stored-member-runs-into-next") != 0 &&
            c.name.find("coded-members-share-packed-size-0") != 0 &&
            c.name.find("coded-member-past-file") != 0 &&
            c.name.find("stored-member-of-4-gib-without-data") != 0)
            continue;
        SCOPED_TRACE(c.name);
        const fs::path archive = root / (c.name + ".gca");
        WriteFile(archive, std::string(c.archive.begin(), c.archive.end()));
        MountProcess& mount = Mount(archive);
        std::string got;
        // The one member is "m"; of several, the broken one is "m0".
        const int fd = open(Mounted(fs::exists(Mounted("m")) ? "m" : "m0").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ReadAt(fd, got, 16, 0), -EIO);
        EXPECT_EQ(ReadAt(fd, got, 16, 5), -EIO);
        close(fd);
        if (c.readableMember >= 0) {
            EXPECT_EQ(ReadFile(Mounted("m" + std::to_string(c.readableMember))),
                      std::string(c.readableBytes.begin(), c.readableBytes.end()));
        }
        EXPECT_TRUE(mount.Unmount());
        EXPECT_EQ(mount.Wait(), 0);
        mounts.clear();
    }
}

TEST_F(MountTest, RefusesWhatTheOtherSubcommandsRefuse) {
    WriterOptions bare;
    bare.checksumHeader = false;
    const fs::path negative = WriteArchiveFile(root / "negative.gca", {{"n.txt", "n"}}, bare);
    std::string bytes = ReadFile(negative);
    bytes.replace(8, 4, "\xFB\xFF\xFF\xFF");  // an entry count of -5
    WriteFile(negative, bytes);
    ASSERT_EQ(mkfifo((root / "fifo.gca").c_str(), 0600), 0);
    fs::create_directories(root / "folder.gca");
    const struct {
        std::string archive, message;
    } cases[] = {
        {"negative.gca", "damaged header: it declares -5 members"},
        {"fifo.gca", "fifo.gca: not a regular file"},
        {"folder.gca", "folder.gca: is a folder"},
        {"missing.gca", "missing.gca: no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        RunResult r = Gca("mount " + Quote(root / c.archive) + " " + Quote(root / "mnt"));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (IsMountPoint(root / "mnt")) {
            ADD_FAILURE() << "mounted";
            RunProgram({"/usr/bin/fusermount3", "-u", (root / "mnt").string()});
        }
    }
}

}  // namespace
}  // namespace duv::testing
