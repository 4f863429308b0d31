// End-to-end tests of what the tools promise about the files they write:
// nothing outside the folder given, nothing replaced that is not theirs to
// replace, no partial or temporary file after a full disk or an interrupt.
// Faults come from the LD_PRELOAD shim faultshim.c; interrupts are real
// signals sent to a run that the shim holds at a known write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestArchives.h"
#include "support/GcaProgram.h"
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include "archive/ArchiveFormat.h"
#include "codec/BlockFormat.h"
#include "writer/ArchiveLayout.h"
#include "writer/GcaWriter.h"

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Bytes that do not compress, so a member's size is what gets written.
std::string Noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

class GcaSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("gca-safety-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        ASSERT_TRUE(fs::exists(GcaProgram()))
            << "gca is not built beside this test (cmake --build --target gca)";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    RunResult Gca(const std::string& arguments) { return RunGca(arguments, root); }

    fs::path Host() const {
#ifdef _WIN32
        return GcaProgram().parent_path() / "duvhost.exe";
#else
        return GcaProgram().parent_path() / "duvhost";
#endif
    }

    fs::path WriteArchive(const std::string& file,
                          const std::vector<std::pair<std::string, std::string>>& members,
                          WriterOptions options = WriterOptions()) {
        return WriteArchiveFile(root / file, members, options);
    }

    // Members "m/f000.bin" ... of distinct contents.
    std::vector<std::pair<std::string, std::string>> ManyMembers(int count, size_t size) {
        std::vector<std::pair<std::string, std::string>> members;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "m\\f%03d.bin", i);
            members.emplace_back(name, Noise(size, uint32_t(i)));
        }
        return members;
    }

    // Temporary files of the output layer anywhere below folder.
    size_t Temporaries(const fs::path& folder) {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".gca-", 0) == 0) ++n;
        }
        return n;
    }

    fs::path root;
};

TEST_F(GcaSafetyTest, CreateReplacesOnlyAnArchiveAndOnlyWhenTold) {
    WriteFile(root / "ov" / "notes.txt", "my notes");
    WriteFile(root / "keep.txt", "keep me");
    WriteFile(root / "b.txt", "b");
    WriteArchive("old.gca", {{"old.txt", "old"}});
    const std::string oldArchive = ReadFile(root / "old.gca");
    struct Case {
        std::string arguments;
        int status;
        std::string message;  // in stderr; empty: none
        fs::path untouched;   // a file that must keep its bytes
    };
    const Case cases[] = {
        {"create " + Quote(root / "ov" / "notes.txt") + " " + Quote(root / "ov"), 2,
         "notes.txt: exists and is not a GCA archive; not replaced", root / "ov" / "notes.txt"},
        {"create " + Quote(root / "keep.txt") + " " + Quote(root / "b.txt"), 2,
         "keep.txt: exists and is not a GCA archive; not replaced", root / "keep.txt"},
        {"create --overwrite " + Quote(root / "keep.txt") + " " + Quote(root / "b.txt"), 2,
         "keep.txt: exists and is not a GCA archive; not replaced", root / "keep.txt"},
        {"create " + Quote(root / "old.gca") + " " + Quote(root / "b.txt"), 2,
         "old.gca: exists (use --overwrite to replace it)", root / "old.gca"},
        {"create " + Quote(root / "ov") + " " + Quote(root / "b.txt"), 2,
         "ov: exists and is not a file; not replaced", ""},
        {"create -q --overwrite " + Quote(root / "old.gca") + " " + Quote(root / "b.txt"), 0, "",
         ""},
    };
    const std::string before[] = {"my notes", "keep me", "keep me", oldArchive, "", ""};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.arguments);
        RunResult r = Gca(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.message.empty()) {
            EXPECT_TRUE(Has(r.err, c.message)) << r.err;
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        }
        if (!c.untouched.empty()) {
            EXPECT_EQ(ReadFile(c.untouched), before[i]);
        }
        EXPECT_EQ(Temporaries(root), 0u);
    }
    EXPECT_NE(ReadFile(root / "old.gca"), oldArchive) << "replaced with consent";
#ifndef _WIN32
    // A dangling link under the archive's name is not followed.
    fs::create_symlink(root / "elsewhere.gca", root / "link.gca");
    RunResult linked = Gca("create " + Quote(root / "link.gca") + " " + Quote(root / "b.txt"));
    EXPECT_EQ(linked.status, 2);
    EXPECT_TRUE(Has(linked.err, "link.gca: is a symbolic link; not replaced")) << linked.err;
    EXPECT_FALSE(fs::exists(root / "elsewhere.gca"));
#endif
}

// An edit replaces the archive it edits by definition, and so only a regular
// GCA archive under its own name: a file that is no archive, a folder or a
// link under the name is kept as it was, and what a link points to too.
TEST_F(GcaSafetyTest, EditsRefuseWhatIsNoArchiveOfTheirOwn) {
    WriteFile(root / "notes.txt", "my notes");
    WriteFile(root / "b.txt", "b");
    fs::create_directories(root / "folder.gca");
    const std::string archiveBytes = ReadFile(WriteArchive("real.gca", {{"a.txt", "a"}}));
    std::vector<std::pair<fs::path, std::string>> targets = {
        {root / "notes.txt", "notes.txt: exists and is not a GCA archive; not edited"},
        {root / "folder.gca", "folder.gca: exists and is not a file; not edited"},
    };
#ifndef _WIN32
    fs::create_symlink(root / "real.gca", root / "link.gca");
    targets.push_back({root / "link.gca", "link.gca: is a symbolic link; not edited"});
#endif
    for (const auto& [target, message] : targets) {
        for (const std::string& edit :
             {"add " + Quote(target) + " " + Quote(root / "b.txt"),
              "delete " + Quote(target) + " a.txt", "rename " + Quote(target) + " a.txt c.txt"}) {
            SCOPED_TRACE(edit);
            RunResult r = Gca(edit);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_TRUE(Has(r.err, message)) << r.err;
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
            EXPECT_EQ(Temporaries(root), 0u);
        }
    }
    EXPECT_EQ(ReadFile(root / "notes.txt"), "my notes");
    EXPECT_EQ(ReadFile(root / "real.gca"), archiveBytes);
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(root / "link.gca"));
#endif
}

#ifndef _WIN32
TEST_F(GcaSafetyTest, CreateStoresLinksUnderTheirOwnNamesAndSkipsLoops) {
    const fs::path in = root / "in";
    WriteFile(root / "outside.txt", "outside");
    WriteFile(in / "w" / "f.txt", "f");
    WriteFile(in / "w4" / "a.txt", "a");
    fs::create_directories(in / "sl");
    fs::create_directories(in / "w3");
    fs::create_directories(in / "loop" / "sub");
    fs::create_symlink(root / "outside.txt", in / "sl" / "abs-file-link");
    fs::create_symlink("../w/f.txt", in / "w3" / "ext.txt");
    fs::create_symlink("a.txt", in / "w4" / "b.txt");
    fs::create_symlink("..", in / "loop" / "sub" / "up");
    fs::create_symlink("../w", in / "loop" / "wlink");
    fs::create_symlink("nothing-here", in / "loop" / "dangling");
    const fs::path archive = root / "links.gca";
    RunResult made = Gca("create -q " + Quote(archive) + " -C " + Quote(in) + " sl w3 w4 loop");
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(Has(made.err, "loop/sub/up: skipped: a link to a folder it is in (a loop)"))
        << made.err;
    EXPECT_TRUE(Has(made.err, "loop/dangling: skipped: a link to nothing")) << made.err;

    RunResult listed = Gca("list " + Quote(archive));
    EXPECT_EQ(Lines(listed.out), (std::vector<std::string>{"loop/wlink/f.txt", "sl/abs-file-link",
                                                           "w3/ext.txt", "w4/a.txt", "w4/b.txt"}));
    const fs::path out = root / "out";
    ASSERT_EQ(Gca("extract -q " + Quote(archive) + " -o " + Quote(out)).status, 0);
    EXPECT_EQ(ReadTree(out), (std::map<std::string, std::string>{{"loop/wlink/f.txt", "f"},
                                                                 {"sl/abs-file-link", "outside"},
                                                                 {"w3/ext.txt", "f"},
                                                                 {"w4/a.txt", "a"},
                                                                 {"w4/b.txt", "a"}}));
}

TEST_F(GcaSafetyTest, CreateReadsNoMoreThanAFileSaysAndSkipsWhatIsNoFile) {
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    WriteFile(root / "dir" / "ok.txt", "ok");
    ASSERT_EQ(mkfifo((root / "dir" / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string paths;
        int status;
        std::string message;
    };
    std::vector<Case> cases = {
        // A FIFO named on the command line is left out and counts; alone it
        // would leave nothing to store (status 2, no archive).
        {Quote(root / "fifo") + " " + Quote(root / "dir" / "ok.txt"), 1,
         "fifo: skipped: not a regular file"},
        {Quote(root / "dir"), 0, "dir/fifo: skipped: not a regular file"},
    };
    if (fs::exists("/proc/self/pagemap"))
        cases.push_back({"/proc/self/pagemap", 1, "pagemap: file changed as we read it"});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths);
        const fs::path archive = root / ("special" + std::to_string(n++) + ".gca");
        RunResult r = Gca("create -q " + Quote(archive) + " " + c.paths);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_EQ(Gca("test -q " + Quote(archive)).status, 0);
    }
}
#endif

// Members whose names would hide where they land, and output folders that
// hold a link: the tool and the host refuse them alike.
TEST_F(GcaSafetyTest, ExtractionRefusesNamesAndLinksThatWouldMisplaceAFile) {
    struct Case {
        std::string what;
        std::string name;
        bool linkInOutput;  // out/d1 -> ../outside before the extraction
        std::string message;
        bool host = true;  // the plug-in's names end at a NUL: the host never sees the rest
    };
    std::vector<Case> cases = {
        {"NUL", std::string("visible.txt\0.exe", 16), false, "refused: name with a NUL byte",
         false},
        {"drive", "c:file.txt", false, "refused: name with a drive letter"},
        {"dot component", "a\\.\\b", false, "refused: name with an empty or '.' component"},
#ifndef _WIN32
        {"too long", std::string(300, 'n') + ".txt", false, "File name too long"},
        {"link in output", "d1\\f.txt", true, "is a symbolic link; nothing is written through it"},
#endif
    };
    const bool hostBuilt = fs::exists(Host()) && fs::exists(Host().parent_path() / "DUV.uve");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(n++);
        const fs::path archive = WriteArchive("names" + tag + ".gca", {{c.name, "payload"}});
        for (bool host : {false, true}) {
            if (host && (!hostBuilt || !c.host)) continue;
            SCOPED_TRACE(host ? "duvhost" : "gca");
            const fs::path base = root / (tag + (host ? "h" : "g"));
            const fs::path out = base / "out";
            fs::create_directories(out);
            fs::create_directories(base / "outside");
#ifndef _WIN32
            if (c.linkInOutput) fs::create_directory_symlink("../outside", out / "d1");
#endif
            RunResult r;
#ifndef _WIN32
            if (host) {
                r = WaitProgram(
                    StartProgram(Host(), {"extract", archive.string(), out.string()}, {}, root),
                    root);
            } else
#endif
            {
                if (host) continue;
                r = Gca("extract " + Quote(archive) + " -o " + Quote(out));
            }
            EXPECT_EQ(r.status, host ? 3 : 1) << r.out << r.err;
            EXPECT_TRUE(Has(host ? r.out : r.err, c.message)) << r.out << r.err;
            EXPECT_TRUE(fs::is_empty(base / "outside"));
            size_t files = 0;
            for (const auto& entry : fs::recursive_directory_iterator(out))
                files += entry.is_regular_file() && !entry.is_symlink();
            EXPECT_EQ(files, 0u);
        }
    }
}

// Past the first 20, refused names are counted rather than listed, by gca and
// the host alike (an 11 KB archive may hold millions of them); the other
// members are extracted as ever.
TEST_F(GcaSafetyTest, RefusedNamesPastTheFirstFewAreCounted) {
    const size_t refused = 25;
    std::vector<EntryRecord> records(refused + 1);
    std::vector<ByteString> names(refused, ByteString());
    names.push_back("kept.txt");
    const std::vector<uint8_t> header = BuildFixedHeader(kMagicOrdinary, int32_t(records.size()),
                                                         BuildEntryTable(records, names), {});
    const fs::path archive = root / "empty-names.gca";
    WriteFile(archive, std::string(header.begin(), header.end()));
    const bool hostBuilt = fs::exists(Host()) && fs::exists(Host().parent_path() / "DUV.uve");
    for (bool host : {false, true}) {
        if (host && !hostBuilt) continue;
        SCOPED_TRACE(host ? "duvhost" : "gca");
        const fs::path out = root / (host ? "h" : "g");
        RunResult r;
#ifndef _WIN32
        if (host) {
            r = WaitProgram(
                StartProgram(Host(), {"extract", archive.string(), out.string()}, {}, root), root);
        } else
#endif
        {
            if (host) continue;
            r = Gca("extract " + Quote(archive) + " -o " + Quote(out));
        }
        EXPECT_EQ(r.status, host ? 3 : 1) << r.out << r.err;
        const std::string report = host ? r.out : r.err;
        size_t shown = 0;
        for (const std::string& line : Lines(report)) shown += Has(line, "refused: empty name");
        EXPECT_EQ(shown, 20u) << report;
        EXPECT_TRUE(Has(report, "and 5 more members refused")) << report;
        EXPECT_TRUE(fs::exists(out / "kept.txt"));
    }
}

#ifndef _WIN32
// A link under a member's own name is kept, or with --overwrite replaced by
// the file itself: what it points to is never written.
TEST_F(GcaSafetyTest, OverwritingReplacesALinkAndNotWhatItPointsTo) {
    const fs::path archive = WriteArchive("one.gca", {{"f.txt", "payload"}});
    const bool hostBuilt = fs::exists(Host()) && fs::exists(Host().parent_path() / "DUV.uve");
    for (bool host : {false, true}) {
        if (host && !hostBuilt) continue;
        SCOPED_TRACE(host ? "duvhost" : "gca");
        const fs::path base = root / (host ? "h" : "g");
        WriteFile(base / "outside" / "victim.txt", "untouched");
        fs::create_directories(base / "out");
        fs::create_symlink("../outside/victim.txt", base / "out" / "f.txt");
        const fs::path program = host ? Host() : GcaProgram();
        const std::vector<std::string> arguments =
            host ? std::vector<std::string>{"extract", "--overwrite", archive.string(),
                                            (base / "out").string()}
                 : std::vector<std::string>{"extract",        "-q", "--overwrite",
                                            archive.string(), "-o", (base / "out").string()};
        RunResult r = WaitProgram(StartProgram(program, arguments, {}, root), root);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(base / "outside" / "victim.txt"), "untouched");
        EXPECT_FALSE(fs::is_symlink(base / "out" / "f.txt"));
        EXPECT_EQ(ReadFile(base / "out" / "f.txt"), "payload");
    }
}

// A folder of the output swapped for a link to outside while many members
// are written into it: every file lands inside the output folder.
TEST_F(GcaSafetyTest, AFolderSwappedForALinkDuringExtractionLeadsNowhereElse) {
    const fs::path archive = WriteArchive("many.gca", ManyMembers(400, 64));
    const fs::path out = root / "out";
    const fs::path outside = root / "outside";
    fs::create_directories(out / "m");
    fs::create_directories(outside);
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!done) {
            std::error_code ec;
            fs::rename(out / "m", out / "m.real", ec);
            fs::create_directory_symlink("../outside", out / "m", ec);
            fs::remove(out / "m", ec);
            fs::rename(out / "m.real", out / "m", ec);
            ++swaps;
        }
    });
    while (swaps == 0) std::this_thread::yield();  // the swaps are under way
    // Each write waits a little, so the extraction overlaps many swaps.
    const int pid =
        StartProgram(GcaProgram(), {"extract", "-q", archive.string(), "-o", out.string()},
                     {"LD_PRELOAD=" DUV_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                      "FAULT_WRITE_DELAY_US=200"},
                     root);
    RunResult r = WaitProgram(pid, root);
    done = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    EXPECT_TRUE(fs::is_empty(outside)) << "written through the link";
    EXPECT_EQ(Temporaries(out), 0u);
}

#ifndef _WIN32
// A member may declare far more than its data decode to: 48 KB of noise may
// back a declaration of 1.5 GB at the format's best ratio, and fail at its
// first block. duvhost's buffer of the declared size takes memory only for
// the bytes the plug-in writes, so the run stays small (an up-front buffer of
// the declared size, filled to tell written bytes from others, took it all).
TEST_F(GcaSafetyTest, HostTakesMemoryOnlyForTheBytesAMemberDelivers) {
    ASSERT_TRUE(fs::exists(Host()) && fs::exists(Host().parent_path() / "DUV.uve"))
        << "duvhost and DUV.uve are not built beside this test";
    const std::string noise = Noise(48 * 1024, 5);
    const uint64_t declared = 1500u << 20;
    ASSERT_LE(declared, MaxDecodedBytes(noise.size()));
    EntryRecord record;
    record.flags = kEntryCompressed;
    record.size = declared;
    record.packedSize = noise.size();
    const std::vector<uint8_t> header =
        BuildFixedHeader(kMagicOrdinary, 1, BuildEntryTable({record}, {"big.bin"}), {});
    const fs::path archive = root / "declares-much.gca";
    WriteFile(archive, std::string(header.begin(), header.end()) + noise);

    const int pid = StartProgram(Host(), {"list", archive.string()}, {}, root);
    ASSERT_GT(pid, 0);
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << ReadFile(root / "stdout.txt");
    EXPECT_TRUE(Has(ReadFile(root / "stdout.txt"), "(not delivered)"));
    const uint64_t peak = uint64_t(usage.ru_maxrss) * 1024;  // kilobytes on Linux
    EXPECT_LT(peak, declared / 4) << "duvhost took " << peak / (1 << 20) << " MiB";
}
#endif

#ifndef _WIN32
// An archive gca enciphers opens in duvhost with the same passphrase text,
// whatever its characters: both make the key from the text in the name
// encoding (Shift-JIS by default). An archive the host cannot open gets the
// reason: no passphrase, a wrong one, a damaged header.
TEST_F(GcaSafetyTest, HostOpensWhatGcaEnciphersAndSaysWhyItCannot) {
    ASSERT_TRUE(fs::exists(Host()) && fs::exists(Host().parent_path() / "DUV.uve"))
        << "duvhost and DUV.uve are not built beside this test";
    WriteFile(root / "src" / "inside.txt", "secret data");
    struct Case {
        std::string what;
        std::string passphrase;  // the text gca enciphers with (UTF-8)
        std::string names;       // --names for both programs ("": the default)
        std::string given;       // what the host is given ("-": nothing)
        std::string reason;      // "": the host lists the member
    };
    const Case cases[] = {
        {"ascii", "sesame", "", "sesame", ""},
        {"japanese", "\xE7\xA7\x98\xE5\xAF\x86\xE3\x81\xAE\xE9\x8D\xB5", "",
         "\xE7\xA7\x98\xE5\xAF\x86\xE3\x81\xAE\xE9\x8D\xB5", ""},
        {"utf-8", "p\xC3\xA4ssw\xC3\xB6rd", "utf-8", "p\xC3\xA4ssw\xC3\xB6rd", ""},
        {"none given", "sesame", "", "-", "a passphrase is needed"},
        {"wrong", "\xE7\xA7\x98\xE5\xAF\x86", "", "\xE7\xA7\x98", "wrong passphrase"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = root / ("enc" + std::to_string(n++) + ".gca");
        std::vector<std::string> create = {"create",         "-q", "--encrypt",
                                           archive.string(), "-C", (root / "src").string(),
                                           "inside.txt"};
        std::vector<std::string> list = {"list", archive.string()};
        if (!c.names.empty()) {
            create.insert(create.begin() + 1, {"--names", c.names});
            list.insert(list.end(), {"--names", c.names});
        }
        RunResult made = WaitProgram(
            StartProgram(GcaProgram(), create, {"GCA_PASSPHRASE=" + c.passphrase}, root), root);
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::string> environment;
        if (c.given != "-") environment.push_back("GCA_PASSPHRASE=" + c.given);
        RunResult r = WaitProgram(StartProgram(Host(), list, environment, root), root);
        if (c.reason.empty()) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(Has(r.out, "inside.txt")) << r.out;
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_TRUE(Has(r.err, c.reason)) << r.err;
        }
    }
    const fs::path damaged = root / "damaged.gca";
    WriteFile(damaged, "GCA0" + std::string(60, '\x7F'));
    RunResult r = WaitProgram(StartProgram(Host(), {"list", damaged.string()}, {}, root), root);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "damaged")) << r.err;
}
#endif

// duvhost takes a passphrase from a file or the environment, never from its
// command line, where every user of the machine could read it.
TEST_F(GcaSafetyTest, HostTakesThePassphraseFromAFileOrTheEnvironmentOnly) {
    ASSERT_TRUE(fs::exists(Host()) && fs::exists(Host().parent_path() / "DUV.uve"))
        << "duvhost and DUV.uve are not built beside this test";
    WriterOptions options;
    options.encryptData = options.encipherHeader = true;
    options.passphrase = "sesame";
    const fs::path archive = WriteArchive("secret.gca", {{"inside.txt", "secret data"}}, options);
    WriteFile(root / "pass.txt", "sesame\n");
    WriteFile(root / "wrong.txt", "simsim\n");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;
    };
    const Case cases[] = {
        {{"list", archive.string(), "--passphrase-file", (root / "pass.txt").string()}, {}, 0},
        {{"list", archive.string()}, {"GCA_PASSPHRASE=sesame"}, 0},
        {{"list", archive.string(), "--passphrase-file", (root / "wrong.txt").string()}, {}, 1},
        {{"list", archive.string(), "--passphrase-file", (root / "none.txt").string()}, {}, 1},
        {{"list", archive.string(), "-p", "sesame"}, {}, -2},  // a usage error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        RunResult r = WaitProgram(StartProgram(Host(), c.arguments, c.environment, root), root);
        if (c.status == -2) {
            EXPECT_NE(r.status, 0);
            EXPECT_FALSE(Has(r.out, "inside.txt"));
        } else {
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            EXPECT_EQ(Has(r.out, "inside.txt"), c.status == 0) << r.out;
            EXPECT_FALSE(Has(r.out + r.err, "sesame"));
        }
    }
}

std::vector<std::string> WithShim(std::vector<std::string> environment) {
    environment.push_back("LD_PRELOAD=" DUV_FAULT_SHIM);
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return environment;
}

// A full disk and its kin stop the run at the first file they refuse: one
// message naming the file and the reason, the members before it kept, the
// one being written removed.
TEST_F(GcaSafetyTest, AFatalWriteErrorStopsTheRunWithOneMessage) {
    const fs::path archive = WriteArchive("five.gca", ManyMembers(5, 1000));
    const bool hostBuilt = fs::exists(Host()) && fs::exists(Host().parent_path() / "DUV.uve");
    struct Case {
        const char* errnoName;
        const char* reason;
    };
    const Case cases[] = {{"ENOSPC", "No space left on device"},
                          {"EDQUOT", "Disk quota exceeded"},
                          {"EROFS", "Read-only file system"},
                          {"EIO", "Input/output error"}};
    int n = 0;
    for (const Case& c : cases) {
        for (bool host : {false, true}) {
            if (host && !hostBuilt) continue;
            SCOPED_TRACE(std::string(c.errnoName) + (host ? " duvhost" : " gca"));
            const fs::path out = root / ("full" + std::to_string(n++));
            const auto environment =
                WithShim({"FAULT_WRITE_NTH=3", std::string("FAULT_ERRNO=") + c.errnoName});
            RunResult r =
                host ? WaitProgram(StartProgram(Host(), {"extract", archive.string(), out.string()},
                                                environment, root),
                                   root)
                     : WaitProgram(
                           StartProgram(GcaProgram(),
                                        {"extract", "-q", archive.string(), "-o", out.string()},
                                        environment, root),
                           root);
            EXPECT_EQ(r.status, host ? 3 : 1) << r.out << r.err;
            const std::string& report = host ? r.out : r.err;
            // gca adds its summary, which goes to standard error as it reports a failure.
            EXPECT_EQ(Lines(report).size() - (host ? 3 : 1), 1u) << report;
            if (!host) {
                EXPECT_TRUE(Has(report, "2 extracted, 1 failed, 2 not tried")) << report;
            }
            EXPECT_TRUE(Has(report, "f002.bin: " + std::string(c.reason) + "; stopping")) << report;
            EXPECT_EQ(ReadTree(out).size(), 2u) << "the two members before stay";
            EXPECT_EQ(Temporaries(out), 0u);
        }
    }

    // The archive itself: nothing under its name, no temporary.
    WriteFile(root / "src" / "big.bin", Noise(3 << 20, 7));
    const fs::path made = root / "made" / "new.gca";
    fs::create_directories(made.parent_path());
    RunResult full = WaitProgram(
        StartProgram(GcaProgram(),
                     {"create", "-q", "--store", made.string(), "-C", root.string(), "src"},
                     WithShim({"FAULT_WRITE_NTH=2", "FAULT_ERRNO=ENOSPC"}), root),
        root);
    EXPECT_EQ(full.status, 2) << full.err;
    EXPECT_EQ(Lines(full.err).size(), 1u) << full.err;
    EXPECT_TRUE(Has(full.err, "new.gca: No space left on device")) << full.err;
    EXPECT_TRUE(fs::is_empty(made.parent_path()));
}

TEST_F(GcaSafetyTest, FailingRenamesLinksAndReadsLeaveNothingBehind) {
    const fs::path archive = WriteArchive("three.gca", ManyMembers(3, 100));
    struct Case {
        std::vector<std::string> arguments;  // "OUT" stands for the output folder
        std::vector<std::string> environment;
        int status;
        std::string message;  // empty: none
        size_t files;         // left in the output folder
    };
    const Case cases[] = {
        // No RENAME_NOREPLACE on the file system: a link, then an unlink.
        {{"extract", "-q", archive.string(), "-o", "OUT"},
         {"FAULT_RENAME2_ERRNO=EINVAL"},
         0,
         "",
         3},
        // Neither that nor hard links: the check-then-rename fallback.
        {{"extract", "-q", archive.string(), "-o", "OUT"},
         {"FAULT_RENAME2_ERRNO=EINVAL", "FAULT_LINK_ERRNO=EPERM"},
         0,
         "",
         3},
        {{"extract", "-q", "--overwrite", archive.string(), "-o", "OUT"},
         {"FAULT_RENAME_ERRNO=EROFS"},
         1,
         "Read-only file system; stopping",
         0},
        {{"extract", "-q", archive.string(), "-o", "OUT"},
         {"FAULT_LINK_ERRNO=EACCES", "FAULT_RENAME_ERRNO=EACCES"},
         1,
         "Permission denied",
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path out = root / ("rn" + std::to_string(n++));
        std::vector<std::string> arguments = c.arguments;
        for (std::string& a : arguments)
            if (a == "OUT") a = out.string();
        SCOPED_TRACE(c.environment.front());
        RunResult r =
            WaitProgram(StartProgram(GcaProgram(), arguments, WithShim(c.environment), root), root);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.message.empty()) {
            EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        }
        EXPECT_EQ(ReadTree(out).size(), c.files);
        EXPECT_EQ(Temporaries(out), 0u);
    }

    // A source file that cannot be read: no archive, no temporary.
    WriteFile(root / "src" / "a.bin", "a");
    const fs::path made = root / "made" / "new.gca";
    fs::create_directories(made.parent_path());
    RunResult unread = WaitProgram(
        StartProgram(GcaProgram(), {"create", "-q", made.string(), "-C", root.string(), "src"},
                     WithShim({"FAULT_READ_NTH=1", "FAULT_ERRNO=EIO"}), root),
        root);
    EXPECT_EQ(unread.status, 2) << unread.err;
    EXPECT_TRUE(Has(unread.err, "cannot read")) << unread.err;
    EXPECT_TRUE(fs::is_empty(made.parent_path()));
}

// Real signals to a run held by the shim inside a write: the run ends with
// 128 + the signal, the file being written removed, the members before it
// whole. A second signal ends a run that is stuck at once.
TEST_F(GcaSafetyTest, InterruptsLeaveNoTemporaryOrPartialFile) {
    const auto members = ManyMembers(8, 300000);
    const fs::path archive = WriteArchive("eight.gca", members);
    for (const auto& [name, data] : members) {
        std::string file = name;
        std::replace(file.begin(), file.end(), '\\', '/');
        WriteFile(root / "src" / file, data);
    }
    struct Case {
        bool create;
        std::vector<int> signals;
        bool stuck;  // the held write ignores signals: only a second one ends the run
        int status;
        bool host = false;  // duvhost extract: any interrupt ends it at once
        bool cat = false;   // gca cat: standard output holds member bytes and nothing else
    };
    const Case cases[] = {
        {false, {SIGINT}, false, 130},
        {false, {SIGTERM}, false, 143},
        {false, {SIGHUP}, false, 129},
        {false, {SIGINT, SIGTERM}, true, 130},
        {true, {SIGINT}, false, 130},
        {true, {SIGHUP, SIGTERM}, true, 129},
        {false, {SIGINT}, true, 130, true},
        {false, {SIGINT}, false, 130, false, true},
        {false, {SIGHUP, SIGINT}, true, 129, false, true},
    };
    std::string catenated;
    for (const auto& [name, data] : members) catenated += data;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.create ? "create"
                                 : c.cat  ? "cat"
                                          : "extract") +
                     " case " + std::to_string(n));
        const fs::path folder = root / ("int" + std::to_string(n++));
        fs::create_directories(folder);
        const fs::path ready = root / "ready";
        fs::remove(ready);
        fs::remove(root / "ready.done");
        std::vector<std::string> environment = {"FAULT_DELAY_WRITE_NTH=4",
                                                "FAULT_READY_FILE=" + ready.string()};
        if (c.stuck) environment.push_back("FAULT_DELAY_IGNORE_SIGNALS=1");
        std::vector<std::string> arguments =
            c.create ? std::vector<std::string>{"create",  "-q",
                                                "--store", (folder / "new.gca").string(),
                                                "-C",      root.string(),
                                                "src"}
                     : std::vector<std::string>{"extract", "-q", archive.string(), "-o",
                                                folder.string()};
        if (c.cat) {
#ifdef __SANITIZE_ADDRESS__
            // The sanitizer's own write() comes before the shim's for standard
            // output, so the shim cannot hold cat there.
            continue;
#endif
            arguments = {"cat", archive.string()};
        }
        if (c.host) {
            if (!fs::exists(Host()) || !fs::exists(Host().parent_path() / "DUV.uve")) continue;
            arguments = {"extract", archive.string(), folder.string()};
        }
        const int pid =
            StartProgram(c.host ? Host() : GcaProgram(), arguments, WithShim(environment), root);
        ASSERT_GT(pid, 0);
        // Wait until the run is held inside its fourth write.
        const std::string held = WaitForAnnouncement(pid, ready);
        if (!held.empty()) kill(pid, SIGKILL);
        ASSERT_EQ(held, "") << "the run never reached its fourth write: "
                            << WaitProgram(pid, root).err;
        for (int signal : c.signals) kill(pid, signal);
        RunResult r = WaitProgram(pid, root);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(fs::exists(root / "ready.done")) << "the run waited out the held write";
        EXPECT_EQ(Temporaries(folder), 0u);
        if (c.create) {
            EXPECT_TRUE(fs::is_empty(folder)) << "no archive";
        } else if (c.cat) {
            EXPECT_LT(r.out.size(), catenated.size());
            EXPECT_TRUE(catenated.compare(0, r.out.size(), r.out) == 0)
                << "standard output holds something but the members' bytes";
        } else {
            for (const auto& [file, bytes] : ReadTree(folder)) {
                std::string name = file;
                std::replace(name.begin(), name.end(), '/', '\\');
                bool whole = false;
                for (const auto& [stored, data] : members) whole |= stored == name && data == bytes;
                EXPECT_TRUE(whole) << file << " is not the member's whole content";
            }
        }
    }
}

// An edit that a full disk or an interrupt stops leaves the old archive
// byte for byte as it was and none of its temporaries (the edited archive,
// a direct archive's data area, a solid archive's spool of decoded members).
// The shim holds the fourth write, well inside the first temporary.
TEST_F(GcaSafetyTest, AStoppedEditLeavesTheOldArchiveAsItWas) {
    const auto members = ManyMembers(6, 300000);
    WriteFile(root / "src" / "new.bin", Noise(300000, 99));
    WriterOptions solid;
    solid.variant = ArchiveVariant::Gca1;
    WriterOptions forwarded;
    forwarded.variant = ArchiveVariant::Gca3;
    forwarded.forward = true;
    struct Variant {
        const char* name;
        WriterOptions options;
    };
    const Variant variants[] = {
        {"direct", WriterOptions()}, {"solid", solid}, {"forwarded", forwarded}};
    struct Case {
        const char* command;  // ARCHIVE stands for the archive
        const char* variant;
        std::vector<int> signals;  // none: the disk fills up at the third write
        bool stuck;                // the held write ignores signals: only a second one ends the run
        int status;
    };
    const Case cases[] = {
        {"delete ARCHIVE m/f001.bin", "direct", {SIGINT}, false, 130},
        {"add ARCHIVE -C SRC new.bin", "direct", {SIGTERM}, false, 143},
        {"rename ARCHIVE m/f002.bin m/g.bin", "solid", {SIGHUP}, false, 129},
        {"delete ARCHIVE m/f000.bin", "forwarded", {SIGINT, SIGTERM}, true, 130},
        {"add ARCHIVE -C SRC new.bin", "solid", {SIGHUP, SIGINT}, true, 129},
        {"delete ARCHIVE m/f001.bin", "direct", {}, false, 2},
        {"rename ARCHIVE m/f002.bin m/g.bin", "solid", {}, false, 2},
        {"add ARCHIVE -C SRC new.bin", "forwarded", {}, false, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.variant + " case " + std::to_string(n));
        const fs::path folder = root / ("edit" + std::to_string(n++));
        fs::create_directories(folder);
        WriterOptions options;
        for (const Variant& v : variants)
            if (std::string(v.name) == c.variant) options = v.options;
        const fs::path archive =
            WriteArchive(folder.filename().string() + "/a.gca", members, options);
        const std::string before = ReadFile(archive);
        std::vector<std::string> arguments;
        std::istringstream words(c.command);
        for (std::string word; words >> word;) {
            if (word == "ARCHIVE") word = archive.string();
            if (word == "SRC") word = (root / "src").string();
            arguments.push_back(word);
        }
        arguments.insert(arguments.begin() + 1, "-q");
        const fs::path ready = root / "ready";
        fs::remove(ready);
        fs::remove(root / "ready.done");
        std::vector<std::string> environment = {"FAULT_WRITE_NTH=3", "FAULT_ERRNO=ENOSPC"};
        if (!c.signals.empty()) {
            environment = {"FAULT_DELAY_WRITE_NTH=4", "FAULT_READY_FILE=" + ready.string()};
            if (c.stuck) environment.push_back("FAULT_DELAY_IGNORE_SIGNALS=1");
        }
        const int pid = StartProgram(GcaProgram(), arguments, WithShim(environment), root);
        ASSERT_GT(pid, 0);
        if (!c.signals.empty()) {
            const std::string held = WaitForAnnouncement(pid, ready);
            if (!held.empty()) kill(pid, SIGKILL);
            ASSERT_EQ(held, "") << "the edit never reached its fourth write: "
                                << WaitProgram(pid, root).err;
            for (int signal : c.signals) kill(pid, signal);
        }
        RunResult r = WaitProgram(pid, root);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(fs::exists(root / "ready.done")) << "the edit waited out the held write";
        EXPECT_TRUE(ReadFile(archive) == before) << "the old archive changed";
        EXPECT_EQ(Temporaries(folder), 0u);
        EXPECT_EQ(ReadTree(folder).size(), 1u) << "nothing but the archive";
        if (c.signals.empty()) {
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
            EXPECT_TRUE(Has(r.err, "No space left on device")) << r.err;
            EXPECT_TRUE(Has(r.err, "the archive is left as it was")) << r.err;
        }
    }
}

// An interrupt while the finished archive is read back and checked: it is
// complete by then, but it still does not replace the old one.
TEST_F(GcaSafetyTest, AnInterruptDuringTheCheckKeepsTheOldArchive) {
    const fs::path archive = WriteArchive("a.gca", ManyMembers(4, 100000));
    const std::string before = ReadFile(archive);
    const fs::path ready = root / "ready";
    const int pid = StartProgram(
        GcaProgram(), {"delete", "-q", archive.string(), "m/f001.bin"},
        WithShim({"FAULT_DELAY_OPEN=/.gca-", "FAULT_READY_FILE=" + ready.string()}), root);
    ASSERT_GT(pid, 0);
    const std::string held = WaitForAnnouncement(pid, ready);
    if (!held.empty()) kill(pid, SIGKILL);
    ASSERT_EQ(held, "") << "the edit never read its archive back: " << WaitProgram(pid, root).err;
    kill(pid, SIGINT);
    RunResult r = WaitProgram(pid, root);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(Has(r.err, "interrupted; the archive is left as it was")) << r.err;
    EXPECT_TRUE(ReadFile(archive) == before) << "the old archive changed";
    EXPECT_EQ(Temporaries(root), 0u);
}

// Edits of one archive run one at a time: while one is under way (held by
// the shim at its first write until the test lets it go), a second fails at
// once naming the archive and changes nothing, and one given --wait waits
// and then starts from the first one's result, so no addition is lost.
// Then ten at once, with and without --wait: every edit that reports
// success has its file in the archive.
TEST_F(GcaSafetyTest, ConcurrentEditsOfOneArchiveLoseNothing) {
    WriterOptions solid;
    solid.variant = ArchiveVariant::Gca1;
    const fs::path archive = WriteArchive("a.gca", ManyMembers(3, 20000), solid);
    for (int i = 0; i < 23; ++i)
        WriteFile(root / "src" / ("new" + std::to_string(i) + ".bin"), Noise(1000, 100 + i));
    // Each run has a scratch folder of its own for its output.
    auto scratch = [&](int file) {
        const fs::path folder = root / ("run" + std::to_string(file));
        fs::create_directories(folder);
        return folder;
    };
    auto add = [&](int file, bool wait) {
        std::vector<std::string> arguments = {"add",
                                              "-q",
                                              archive.string(),
                                              "-C",
                                              (root / "src").string(),
                                              "new" + std::to_string(file) + ".bin"};
        if (wait) arguments.push_back("--wait");
        return arguments;
    };
    const std::string busy =
        archive.string() + ": another edit of this archive is in progress; nothing changed";
    const fs::path ready = root / "ready", release = root / "release";
    const int first =
        StartProgram(GcaProgram(), add(0, false),
                     WithShim({"FAULT_DELAY_WRITE_NTH=1", "FAULT_READY_FILE=" + ready.string(),
                               "FAULT_RELEASE_FILE=" + release.string()}),
                     root);
    ASSERT_GT(first, 0);
    const std::string held = WaitForAnnouncement(first, ready);
    if (!held.empty()) kill(first, SIGKILL);
    ASSERT_EQ(held, "") << "the first edit never reached its first write: "
                        << WaitProgram(first, scratch(0)).err;
    RunResult second =
        WaitProgram(StartProgram(GcaProgram(), add(1, false), {}, scratch(1)), scratch(1));
    EXPECT_EQ(second.status, 2) << second.err;
    EXPECT_TRUE(Has(second.err, busy)) << second.err;
    const int third = StartProgram(GcaProgram(), add(2, true), {}, scratch(2));
    WriteFile(release, "");
    RunResult r = WaitProgram(first, scratch(0));
    EXPECT_EQ(r.status, 0) << r.err;
    r = WaitProgram(third, scratch(2));
    EXPECT_EQ(r.status, 0) << r.err;
    RunResult listed = Gca("list " + Quote(archive));
    EXPECT_TRUE(Has(listed.out, "new0.bin")) << listed.out;
    EXPECT_FALSE(Has(listed.out, "new1.bin")) << listed.out;
    EXPECT_TRUE(Has(listed.out, "new2.bin")) << listed.out << " the waiting edit lost one";

    for (bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "ten with --wait" : "ten without --wait");
        const int base = wait ? 13 : 3;
        std::vector<int> pids;
        for (int i = 0; i < 10; ++i)
            pids.push_back(StartProgram(GcaProgram(), add(base + i, wait), {}, scratch(base + i)));
        int succeeded = 0;
        std::vector<bool> landed;
        for (int i = 0; i < 10; ++i) {
            ASSERT_GT(pids[size_t(i)], 0);
            RunResult run = WaitProgram(pids[size_t(i)], scratch(base + i));
            landed.push_back(run.status == 0);
            succeeded += run.status == 0;
            if (run.status != 0) {
                EXPECT_FALSE(wait) << run.err;
                EXPECT_EQ(run.status, 2) << run.err;
                EXPECT_TRUE(Has(run.err, busy)) << run.err;
            }
        }
        EXPECT_GE(succeeded, 1);
        listed = Gca("list " + Quote(archive));
        for (int i = 0; i < 10; ++i) {
            const std::string name = "new" + std::to_string(base + i) + ".bin";
            EXPECT_EQ(Has(listed.out, name), bool(landed[size_t(i)])) << name << "\n" << listed.out;
        }
    }
}

// An edit of an enciphered archive decodes members into scratch files (a
// solid archive's members, to be coded again). Killed outright while it
// writes them, with no chance to clean up, it leaves no file that holds
// their plaintext, and while it runs no file beside the archive may be read
// by anyone but its owner.
TEST_F(GcaSafetyTest, AKilledEditOfAnEncipheredArchiveLeavesNoPlaintextBehind) {
    const std::string secret = "the plaintext of an enciphered member ";
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < 4; ++i) {
        std::string text;
        while (text.size() < 300000) text += secret + std::to_string(text.size()) + "\n";
        members.emplace_back("m\\f" + std::to_string(i) + ".txt", text + Noise(50000, i));
    }
    WriteFile(root / "src" / "new.txt", "an added member\n");
    struct Case {
        const char* command;  // ARCHIVE stands for the archive
        ArchiveVariant variant;
        bool solid;
        int heldWrite;
    };
    const Case cases[] = {
        {"delete ARCHIVE m/f0.txt", ArchiveVariant::Gca1, true, 3},
        {"add ARCHIVE -C SRC new.txt", ArchiveVariant::Gca3, true, 2},
        {"delete ARCHIVE m/f0.txt", ArchiveVariant::Gca0, false, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " case " + std::to_string(n));
        const fs::path folder = root / ("kill" + std::to_string(n++));
        fs::create_directories(folder);
        WriterOptions options;
        options.variant = c.variant;
        options.solid = c.solid;
        options.forward = c.variant == ArchiveVariant::Gca3;
        options.encryptData = options.encipherHeader = true;
        options.passphrase = "sesame";
        const fs::path archive =
            WriteArchive(folder.filename().string() + "/a.gca", members, options);
        std::vector<std::string> arguments;
        std::istringstream words(c.command);
        for (std::string word; words >> word;) {
            if (word == "ARCHIVE") word = archive.string();
            if (word == "SRC") word = (root / "src").string();
            arguments.push_back(word);
        }
        arguments.insert(arguments.begin() + 1, "-q");
        const fs::path ready = root / "ready";
        fs::remove(ready);
        const int pid =
            StartProgram(GcaProgram(), arguments,
                         WithShim({"GCA_PASSPHRASE=sesame",
                                   "FAULT_DELAY_WRITE_NTH=" + std::to_string(c.heldWrite),
                                   "FAULT_READY_FILE=" + ready.string()}),
                         root);
        ASSERT_GT(pid, 0);
        const std::string held = WaitForAnnouncement(pid, ready);
        if (!held.empty()) kill(pid, SIGKILL);
        ASSERT_EQ(held, "") << "the edit never reached the held write: "
                            << WaitProgram(pid, root).err;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path() == archive) continue;
            struct stat info;
            ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 077, 0u) << entry.path() << " may be read by others";
        }
        kill(pid, SIGKILL);
        RunResult r = WaitProgram(pid, root);
        EXPECT_EQ(r.status, 1000 + SIGKILL) << r.err;
        for (const auto& [name, bytes] : ReadTree(folder)) {
            EXPECT_FALSE(Has(bytes, secret)) << name << " holds a member's plaintext";
        }
    }
}
#endif

}  // namespace
}  // namespace duv::testing
