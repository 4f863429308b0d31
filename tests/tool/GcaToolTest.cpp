// End-to-end tests of gca: archives made from real files in every format,
// listed, tested and extracted by the program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GcaProgram.h"
#include "writer/GcaWriter.h"

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

std::string U8(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Text and binary content that compresses like real resources: lines of a
// counter and a table of 16-bit samples.
std::string MakeContent(size_t size, uint32_t seed) {
    std::string s;
    std::mt19937 random(seed);
    while (s.size() < size) {
        s += "line " + std::to_string(s.size()) + " of resource " + std::to_string(seed) + "\n";
        for (int i = 0; i < 32; ++i) s.push_back(static_cast<char>(random() % 7 + (i & 1) * 64));
    }
    s.resize(size);
    return s;
}

class GcaToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("gca-tool-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        if (!fs::exists(GcaProgram())) GTEST_SKIP() << "gca is not built";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    RunResult Gca(const std::string& arguments) { return RunGca(arguments, root); }

    // The files every round trip stores, Japanese names included: 0x5C is the
    // second byte of both 表 and ソ in Shift-JIS; ﾌｧｲﾙ is half-width katakana.
    fs::path MakeSourceTree() {
        fs::path source = root / "source";
        WriteFile(source / "a.txt", "hello\n");
        WriteFile(source / "empty.bin", "");
        WriteFile(source / "sub" / "dir" / "big.bin", MakeContent(300000, 1));
        WriteFile(source / fs::path(u8"日本語") / fs::path(u8"表示.txt"), MakeContent(5000, 2));
        WriteFile(source / fs::path(u8"日本語") / fs::path(u8"ソート.txt"), MakeContent(70, 3));
        WriteFile(source / fs::path(u8"ﾌｧｲﾙ.txt"), MakeContent(1234, 4));
        return source;
    }

    fs::path WritePassphraseFile(const std::string& passphrase) {
        fs::path file = root / "passphrase.txt";
        WriteFile(file, passphrase + "\n");
        return file;
    }

    // An archive written by the writer itself, for names gca create never makes.
    fs::path WriteArchive(const std::vector<std::pair<std::string, std::string>>& members) {
        std::vector<WriterMember> list;
        for (const auto& [name, data] : members) {
            WriterMember m;
            m.name = name;
            m.data.assign(data.begin(), data.end());
            list.push_back(std::move(m));
        }
        fs::path archive = root / "made.gca";
        std::string error;
        EXPECT_TRUE(GcaWriter(WriterOptions()).Write(archive.string(), list, &error)) << error;
        return archive;
    }

    fs::path root;
};

TEST_F(GcaToolTest, RoundTripsRealFilesInEveryFormat) {
    const fs::path source = MakeSourceTree();
    const auto expected = ReadTree(source);
    std::vector<std::string> expectedNames;
    for (const auto& [name, bytes] : expected) expectedNames.push_back(name);
    const std::string pass = "--passphrase-file " + Quote(WritePassphraseFile("kawa zu 42"));
    const char* formats[] = {
        "",
        "--store",
        "--solid",
        "--format gca3",
        "--format gca3 --solid --block-size 4K",
        "--forward",
        "--format gca3 --forward --store",
        "--solid --forward --block-size 65536",
        "--encrypt",
        "--solid --encrypt --block-size 16K",
        "--format gca3 --solid --encrypt --forward",
    };
    int n = 0;
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const fs::path archive = root / ("a" + std::to_string(n) + ".gca");
        const fs::path out = root / ("out" + std::to_string(n++));
        const bool encrypted = std::string(format).find("--encrypt") != std::string::npos;
        const std::string key = encrypted ? " " + pass : "";
        RunResult made =
            Gca("create -q " + Quote(archive) + " -C " + Quote(source) + " ." + " " + format + key);
        ASSERT_EQ(made.status, 0) << made.err;

        RunResult listed = Gca("list " + Quote(archive) + key);
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> names = Lines(listed.out);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expectedNames);

        RunResult tested = Gca("test -q " + Quote(archive) + key);
        EXPECT_EQ(tested.status, 0) << tested.err;
        RunResult extracted = Gca("extract -q " + Quote(archive) + " -o " + Quote(out) + key);
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(ReadTree(out), expected);
    }
}

TEST_F(GcaToolTest, StoresMembersInTheByteOrderOfTheirStoredNames) {
    const fs::path source = root / "order";
    // Stored, "a\x" sorts after "a[b" ('\' is 0x5C, '[' 0x5B); shown with '/'
    // it would sort first.
    WriteFile(source / "a" / "x", "1");
    WriteFile(source / "a[b", "2");
    WriteFile(source / "B", "3");
    const fs::path first = root / "first.gca", second = root / "second.gca";
    ASSERT_EQ(Gca("create -q " + Quote(first) + " -C " + Quote(source) + " .").status, 0);
    ASSERT_EQ(Gca("create -q " + Quote(second) + " -C " + Quote(source) + " a a[b B").status, 0);
    RunResult listed = Gca("list " + Quote(first));
    EXPECT_EQ(Lines(listed.out), (std::vector<std::string>{"B", "a[b", "a/x"}));
    EXPECT_EQ(ReadFile(first), ReadFile(second)) << "the same files give the same archive";
}

TEST_F(GcaToolTest, PassphrasesComeFromFileOrEnvironmentAndAreChecked) {
    const fs::path source = MakeSourceTree();
    const fs::path archive = root / "secret.gca";
    const std::string right = "--passphrase-file " + Quote(WritePassphraseFile("open sesame"));
    ASSERT_EQ(Gca("create -q --solid --encrypt " + Quote(archive) + " -C " + Quote(source) + " . " +
                  right)
                  .status,
              0);
    RunResult listed = Gca("list -v " + Quote(archive) + " " + right);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.find("open sesame"), std::string::npos);

    fs::path wrongFile = root / "wrong.txt";
    WriteFile(wrongFile, "open simsim\n");
    RunResult wrong = Gca("test " + Quote(archive) + " --passphrase-file " + Quote(wrongFile));
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("secret.gca: wrong passphrase"), std::string::npos) << wrong.err;
    EXPECT_EQ(Lines(wrong.err).size(), 1u) << wrong.err;

#ifndef _WIN32
    // No passphrase and no terminal to ask on: one clear line.
    RunResult none = Gca("list " + Quote(archive));
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("passphrase"), std::string::npos) << none.err;
    setenv("GCA_PASSPHRASE", "open sesame", 1);
    RunResult env = Gca("test -q " + Quote(archive));
    unsetenv("GCA_PASSPHRASE");
    EXPECT_EQ(env.status, 0) << env.err;
#endif
}

TEST_F(GcaToolTest, TestAndExtractNameTheDamagedMemberAndGoOn) {
    // The second member (in stored order "two.txt" comes last) fills most of
    // the data area, so the middle of a compressed archive lies in its data.
    const std::string second = "SECOND-MEMBER:" + MakeContent(60000, 9);
    struct Case {
        const char* format;
        const char* problem;
    };
    const Case cases[] = {{"--store", "CRC-32 mismatch"}, {"", ""}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path source = root / ("damaged" + std::to_string(n));
        WriteFile(source / "one.txt", MakeContent(300, 7));
        WriteFile(source / "two.txt", second);
        WriteFile(source / "three.txt", MakeContent(300, 8));
        const fs::path archive = root / ("damaged" + std::to_string(n) + ".gca");
        const fs::path out = root / ("damaged-out" + std::to_string(n++));
        ASSERT_EQ(Gca("create -q " + std::string(c.format) + " " + Quote(archive) + " -C " +
                      Quote(source) + " .")
                      .status,
                  0);
        // Flip a byte inside the second member's data: its stored bytes, or
        // (compressed) the middle of the archive, which its data fill.
        std::string bytes = ReadFile(archive);
        size_t at = std::string(c.format) == "--store" ? bytes.find("SECOND-MEMBER") + 100
                                                       : bytes.size() / 2;
        ASSERT_LT(at, bytes.size());
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        WriteFile(archive, bytes);

        RunResult tested = Gca("test " + Quote(archive));
        EXPECT_EQ(tested.status, 1);
        EXPECT_NE(tested.err.find("two.txt: " + std::string(c.problem)), std::string::npos)
            << tested.err;
        EXPECT_EQ(tested.err.find("one.txt"), std::string::npos) << tested.err;

        RunResult extracted = Gca("extract -q " + Quote(archive) + " -o " + Quote(out));
        EXPECT_EQ(extracted.status, 1);
        auto tree = ReadTree(out);
        EXPECT_EQ(tree.count("two.txt"), 0u) << "no partial file under the member's name";
        EXPECT_EQ(tree.size(), 2u) << "the others extract and no temporary file stays";
        EXPECT_EQ(tree["one.txt"], MakeContent(300, 7));
    }
}

TEST_F(GcaToolTest, RefusesNamesThatLeaveTheFolderAndExtractsTheRest) {
    const fs::path archive = WriteArchive({
        {"..\\evil", "e1"},
        {"/abs", "e2"},
        {"C:\\x", "e3"},
        {"", "e4"},
        {"a\\..\\..\\b", "e5"},
        {"ok.txt", "fine"},
        {"esc\x1b[31mred.txt", "colour"},
        {"dir\\ok2.txt", "fine too"},
    });
    const fs::path out = root / "deep" / "out";
    RunResult extracted = Gca("extract " + Quote(archive) + " -o " + Quote(out));
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(Count(extracted.err, "refused"), 5u) << extracted.err;
    EXPECT_EQ(extracted.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(extracted.out.find('\x1b'), std::string::npos);

    auto tree = ReadTree(root / "deep");
    EXPECT_EQ(tree["out/ok.txt"], "fine");
    EXPECT_EQ(tree["out/dir/ok2.txt"], "fine too");
    EXPECT_EQ(tree.size(), 3u) << "nothing else, and nothing outside the folder";
    EXPECT_FALSE(fs::exists(root / "evil"));
    EXPECT_FALSE(fs::exists(root / "deep" / "b"));

    RunResult listed = Gca("list " + Quote(archive));
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
    EXPECT_NE(listed.out.find("esc\\x1B[31mred.txt"), std::string::npos) << listed.out;
    RunResult json = Gca("list --json " + Quote(archive));
    EXPECT_NE(json.out.find("\"esc\\u001b[31mred.txt\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"../evil\""), std::string::npos) << json.out;
}

TEST_F(GcaToolTest, JsonKeepsBytesThatDoNotDecode) {
    const fs::path archive = WriteArchive({{"bad\x82", "x"}, {"\x95\x5C.txt", "y"}});
    RunResult json = Gca("list --json " + Quote(archive));
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"bad\\udc82\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"" + U8(u8"表") + ".txt\""), std::string::npos) << json.out;
    RunResult raw = Gca("list --names raw " + Quote(archive));
    EXPECT_EQ(Lines(raw.out), (std::vector<std::string>{"bad\\x82", "\\x95/.txt"}));
}

TEST_F(GcaToolTest, KeepsExistingFilesUnlessToldToOverwrite) {
    const fs::path archive = WriteArchive({{"a.txt", "from archive"}, {"b.txt", "b"}});
    const fs::path out = root / "out";
    WriteFile(out / "a.txt", "mine");
    RunResult kept = Gca("extract " + Quote(archive) + " -o " + Quote(out));
    EXPECT_EQ(kept.status, 0);
    EXPECT_NE(kept.err.find("a.txt: exists"), std::string::npos) << kept.err;
    EXPECT_EQ(ReadFile(out / "a.txt"), "mine");
    EXPECT_EQ(ReadFile(out / "b.txt"), "b");

    RunResult replaced = Gca("extract -q --overwrite " + Quote(archive) + " -o " + Quote(out));
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadFile(out / "a.txt"), "from archive");
    EXPECT_EQ(ReadTree(out).size(), 2u);
}

TEST_F(GcaToolTest, ExtractsMembersThatMatchPatterns) {
    const fs::path source = MakeSourceTree();
    const fs::path archive = root / "p.gca";
    ASSERT_EQ(Gca("create -q " + Quote(archive) + " -C " + Quote(source) + " .").status, 0);
    struct Case {
        std::string patterns;
        std::vector<std::string> files;
        int status;
    };
    const Case cases[] = {
        {"sub", {"sub/dir/big.bin"}, 0},
        {"'*.txt'", {"a.txt", U8(u8"ﾌｧｲﾙ.txt")}, 0},
        {"'**.txt'",
         {"a.txt", U8(u8"日本語/ソート.txt"), U8(u8"日本語/表示.txt"), U8(u8"ﾌｧｲﾙ.txt")},
         0},
        {"'" + U8(u8"日本語/?示.txt") + "' empty.bin", {"empty.bin", U8(u8"日本語/表示.txt")}, 0},
        {"a.txt 'nothing*'", {"a.txt"}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns);
#ifdef _WIN32
        std::string patterns = c.patterns;
        std::replace(patterns.begin(), patterns.end(), '\'', '"');
#else
        const std::string& patterns = c.patterns;
#endif
        const fs::path out = root / ("p" + std::to_string(n++));
        RunResult r = Gca("extract -q " + Quote(archive) + " " + patterns + " -o " + Quote(out));
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> files;
        if (fs::exists(out))
            for (const auto& [name, bytes] : ReadTree(out)) files.push_back(name);
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(GcaToolTest, ExitStatusTellsUsageFromMemberFailure) {
    WriteFile(root / "text.txt", "not an archive at all");
    WriteFile(root / "in" / "f", "x");
    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"", 2},
        {"frobnicate", 2},
        {"list", 2},
        {"list --no-such-option x.gca", 2},
        {"list " + Quote(root / "missing.gca"), 2},
        {"list " + Quote(root / "text.txt"), 2},
        {"test " + Quote(root), 2},
        {"create " + Quote(root / "x.gca") + " --format gca9 " + Quote(root / "in"), 2},
        {"create " + Quote(root / "x.gca") + " --block-size 12Q " + Quote(root / "in"), 2},
        {"create " + Quote(root / "x.gca") + " " + Quote(root / "nothing-here"), 2},
        {"--help", 0},
        {"extract --help", 0},
    };
    for (const Case& c : cases) {
        RunResult r = Gca(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
        if (c.status == 2 && c.arguments.rfind("list \"", 0) == 0) {
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(root / "x.gca"));
    RunResult help = Gca("list --help");
    EXPECT_NE(help.out.find("surrogate"), std::string::npos);
}

// The listing of the plug-in's own host program and gca's agree: names
// (the host shows backslashes) and sizes, for a plain and a solid archive.
TEST_F(GcaToolTest, AgreesWithThePluginHostListing) {
#ifdef _WIN32
    const fs::path host = GcaProgram().parent_path() / "duvhost.exe";
#else
    const fs::path host = GcaProgram().parent_path() / "duvhost";
#endif
    if (!fs::exists(host) || !fs::exists(GcaProgram().parent_path() / "DUV.uve"))
        GTEST_SKIP() << "duvhost is not built";
    const fs::path source = MakeSourceTree();
    for (const char* format : {"", "--solid"}) {
        SCOPED_TRACE(format);
        const fs::path archive = root / "agree.gca";
        ASSERT_EQ(Gca("create -q --overwrite " + std::string(format) + " " + Quote(archive) +
                      " -C " + Quote(source) + " .")
                      .status,
                  0);
        // gca list -v: a heading, then the size in the first 14 columns and the
        // name from column 48, up to the line of dashes above the total.
        std::vector<std::pair<std::string, std::string>> ours, theirs;
        std::vector<std::string> rows = Lines(Gca("list -v " + Quote(archive)).out);
        for (size_t i = 1; i < rows.size() && rows[i].rfind("---", 0) != 0; ++i) {
            size_t start = rows[i].find_first_not_of(' ');
            ours.emplace_back(rows[i].substr(start, 14 - start), rows[i].substr(48));
        }
        // duvhost list: "%6d %12u  CRC-32    name", the name from column 31.
#ifdef _WIN32
        const std::string command = "\"" + Quote(host) + " list " + Quote(archive) + "\"";
        FILE* pipe = _popen(command.c_str(), "rb");
#else
        const std::string command = Quote(host) + " list " + Quote(archive);
        FILE* pipe = popen(command.c_str(), "r");
#endif
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
#ifdef _WIN32
        _pclose(pipe);
#else
        pclose(pipe);
#endif
        bool table = false;
        for (const std::string& line : Lines(out)) {
            if (line.find("CRC-32") != std::string::npos) {
                table = true;
                continue;
            }
            if (!table || line.size() <= 31) continue;
            std::string size = line.substr(7, 12);
            size.erase(0, size.find_first_not_of(' '));
            std::string name = line.substr(31);
            size_t note = name.find("  (");
            if (note != std::string::npos) name.resize(note);
            // A host that shows the name's bytes escaped (its console cannot
            // show them) is compared by size only.
            bool escaped = name.find("\\x") != std::string::npos;
            std::replace(name.begin(), name.end(), '\\', '/');
            if (escaped && theirs.size() < ours.size()) {
                name.clear();
                ours[theirs.size()].second.clear();
            }
            theirs.emplace_back(size, name);
        }
        EXPECT_EQ(ours.size(), 6u);
        EXPECT_EQ(ours, theirs) << out;
    }
}

}  // namespace
}  // namespace duv::testing
