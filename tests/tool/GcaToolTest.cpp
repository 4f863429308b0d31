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

#include "TestArchives.h"
#include "support/GcaProgram.h"
#include "writer/GcaWriter.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

// Copies the bytes of a u8 literal one for one, since a std::u8string does not convert to
// std::string by itself. The text stays UTF-8 whatever the system's code page is: é becomes the
// two bytes C3 A9, and size() counts bytes, not characters.
std::string U8(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

// The search resumes one byte after each hit, not after its end, so overlapping hits count too:
// "aa" is found twice in "aaa". The words counted here cannot overlap themselves.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Gives each test a folder of its own below the system's temporary folder. Tests build their
// sources and archives under root and run the real program on them, so they judge it by exit
// status, output and the files left behind. GcaFirstHourTest builds on this fixture.
class GcaToolTest : public ::testing::Test {
  protected:
    // The random suffix keeps test processes that run side by side out of each other's folders. A
    // failed assertion here is fatal, so GoogleTest does not run the test body, but TearDown still
    // removes the folder.
    void SetUp() override {
        root = fs::temp_directory_path() / ("gca-tool-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        ASSERT_TRUE(fs::exists(GcaProgram()))
            << "gca is not built beside this test (cmake --build --target gca)";
    }
    // The error_code overload reports a failed removal through ec instead of throwing, so a file
    // that is still held open leaves litter behind but does not turn a passing test into a failing
    // one.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Runs gca without a file for its standard input; a test that feeds it one calls RunGca
    // directly with a third argument.
    RunResult Gca(const std::string& arguments) { return RunGca(arguments, root); }

    // The files every round trip stores, Japanese names included: 0x5C is the
    // second byte of both 表 and ソ in Shift-JIS; ﾌｧｲﾙ is half-width katakana.
    fs::path MakeSourceTree() { return duv::testing::MakeSourceTree(root / "source", 300000); }

    // The path is the same at each call, so a test that needs two passphrases at once has to write
    // the second file itself, as the wrong-passphrase check does. The newline ends the passphrase
    // and is not part of it.
    fs::path WritePassphraseFile(const std::string& passphrase) {
        fs::path file = root / "passphrase.txt";
        WriteFile(file, passphrase + "\n");
        return file;
    }

    // An archive written by the writer itself, for names gca create never makes.
    fs::path WriteArchive(const std::vector<std::pair<std::string, std::string>>& members) {
        // The path is fixed, so one test can hold one such archive at a time. WriteNamed of the
        // derived fixture takes a file name and writer options instead.
        return WriteArchiveFile(root / "made.gca", members);
    }

    // Set in SetUp before anything else; the paths the helpers build and the tests' own files lie
    // below it, so TearDown needs to remove nothing but this folder.
    fs::path root;
};

// Packs one source tree with each set of options, then lists, tests and extracts the archive. The
// extracted tree is compared as a whole, names and contents, so a missing file and an extra one
// both fail.
TEST_F(GcaToolTest, RoundTripsRealFilesInEveryFormat) {
    const fs::path source = MakeSourceTree();
    const auto expected = ReadTree(source);
    std::vector<std::string> expectedNames;
    // ReadTree returns a map, so these names come out sorted by their UTF-8 bytes. The archive
    // keeps the order of the stored names, which may differ, so the listing is sorted before the
    // two are compared.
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
        // Both paths use the same number and the increment comes last. A fresh output folder per
        // format matters: in a shared one, files left by an earlier format would be kept and could
        // hide a failed extraction.
        const fs::path out = root / ("out" + std::to_string(n++));
        const bool encrypted = std::string(format).find("--encrypt") != std::string::npos;
        // The passphrase option goes to encrypted formats alone, because create refuses
        // --passphrase-file without --encrypt with status 2. The commands that read the archive
        // get the same option, since --encrypt enciphers the header too and even list needs it.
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
        // Map equality covers the empty file and the Japanese names as well: a name decoded
        // wrongly shows up as one missing key and one extra key.
        EXPECT_EQ(ReadTree(out), expected);
    }
}

// Every level, as -N and as --level N, at one thread and at four: the same
// archive either way, and it reads back; two levels at once are refused.
TEST_F(GcaToolTest, LevelsAndThreadCountsWriteArchivesThatReadBack) {
    const fs::path source = MakeSourceTree();
    const auto expected = ReadTree(source);
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const fs::path one = root / ("l" + std::to_string(level) + "-1.gca");
        const fs::path four = root / ("l" + std::to_string(level) + "-4.gca");
        const std::string from = " -C " + Quote(source) + " .";
        RunResult a = Gca("create -q -" + std::to_string(level) + " -j 1 " + Quote(one) + from);
        ASSERT_EQ(a.status, 0) << a.err;
        RunResult b = Gca("create -q --level " + std::to_string(level) + " --threads 4 " +
                          Quote(four) + from);
        ASSERT_EQ(b.status, 0) << b.err;
        // The thread count must not show in the result: blocks have to be cut and ordered the same
        // way however many threads code them. As the two files are equal byte for byte, extracting
        // the first one checks both.
        EXPECT_EQ(ReadFile(one), ReadFile(four));
        const fs::path out = root / ("out" + std::to_string(level));
        RunResult extracted = Gca("extract -q " + Quote(one) + " -o " + Quote(out));
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(ReadTree(out), expected);
    }
    // The default is level 6.
    RunResult plain = Gca("create -q " + Quote(root / "plain.gca") + " -C " + Quote(source) + " .");
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Compares with the file the loop wrote at level 6 on one thread, so this check has to stay
    // after the loop, and the loop has to keep covering that level.
    EXPECT_EQ(ReadFile(root / "plain.gca"), ReadFile(root / "l6-1.gca"));
    // Two short levels, a short and a long one, a level above 9 and a thread count of zero. They
    // are usage errors, so the status is 2 and the output path must not exist afterwards.
    for (const char* wrong : {"-1 -9", "-3 --level 4", "--level 10", "-j 0"}) {
        RunResult refused = Gca(std::string("create -q ") + wrong + " " +
                                Quote(root / "wrong.gca") + " -C " + Quote(source) + " .");
        EXPECT_EQ(refused.status, 2) << wrong;
        EXPECT_FALSE(fs::exists(root / "wrong.gca")) << wrong;
    }
}

// A solid archive at the smallest level holds its members by extension, then
// name (the listing follows), the same at every thread count; other levels
// keep name order.
TEST_F(GcaToolTest, SolidAtTheSmallestLevelGroupsMembersByExtension) {
    // The names probe what counts as an extension. In the first expected order, "d", "e.d/f" and
    // "v.7" come first as names without one: a dot in a folder's name does not count, nor does a
    // trailing number. "lib/libz.so.1.2" therefore sits with "lib/liba.so", and "x.tar.gz" goes by
    // "gz". Empty, bmp, gz, so, txt is then plain alphabetical order.
    const fs::path source = root / "kinds";
    const char* files[] = {"b.txt",    "a.bmp", "c.txt",           "sub/a.txt", "d",
                           "x.tar.gz", "e.d/f", "lib/libz.so.1.2", "v.7",       "lib/liba.so"};
    // Each file holds its own path, so a member extracted with the contents of another one fails
    // the tree comparison even when the listing is right.
    for (const char* f : files) WriteFile(source / f, std::string(f) + " text\n");
    const auto expected = ReadTree(source);
    const std::string from = " -C " + Quote(source) + " .";
    struct Case {
        const char* options;
        std::vector<std::string> order;
    };
    // The second and third cases change one condition each, the level and --solid, to show that
    // grouping needs both. Inside a group the whole path decides, not the last part: "sub/a.txt"
    // follows "c.txt".
    const Case cases[] = {
        {"-9 --solid",
         {"d", "e.d/f", "v.7", "a.bmp", "x.tar.gz", "lib/liba.so", "lib/libz.so.1.2", "b.txt",
          "c.txt", "sub/a.txt"}},
        {"-6 --solid",
         {"a.bmp", "b.txt", "c.txt", "d", "e.d/f", "lib/liba.so", "lib/libz.so.1.2", "sub/a.txt",
          "v.7", "x.tar.gz"}},
        {"-9",
         {"a.bmp", "b.txt", "c.txt", "d", "e.d/f", "lib/liba.so", "lib/libz.so.1.2", "sub/a.txt",
          "v.7", "x.tar.gz"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path one = root / ("k" + std::to_string(n) + "-1.gca");
        const fs::path four = root / ("k" + std::to_string(n) + "-4.gca");
        const fs::path out = root / ("kout" + std::to_string(n++));
        RunResult a = Gca("create -q -j 1 " + std::string(c.options) + " " + Quote(one) + from);
        ASSERT_EQ(a.status, 0) << a.err;
        RunResult b = Gca("create -q -j 4 " + std::string(c.options) + " " + Quote(four) + from);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(ReadFile(one), ReadFile(four));
        RunResult listed = Gca("list " + Quote(one));
        ASSERT_EQ(listed.status, 0) << listed.err;
        // The listing is not sorted here, unlike in the round-trip test, because the order itself
        // is what is checked.
        EXPECT_EQ(Lines(listed.out), c.order);
        RunResult extracted = Gca("extract -q " + Quote(one) + " -o " + Quote(out));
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
    // The stored order is by byte value, not alphabetical: 'B' is 0x42 and 'a' is 0x61, so this
    // file leads the listing.
    WriteFile(source / "B", "3");
    const fs::path first = root / "first.gca", second = root / "second.gca";
    ASSERT_EQ(Gca("create -q " + Quote(first) + " -C " + Quote(source) + " .").status, 0);
    // Names the same three files one by one, in an order that is neither the stored one nor its
    // reverse. The archives can be equal only if create sorts the members itself instead of
    // following its arguments.
    ASSERT_EQ(Gca("create -q " + Quote(second) + " -C " + Quote(source) + " a a[b B").status, 0);
    RunResult listed = Gca("list " + Quote(first));
    EXPECT_EQ(Lines(listed.out), (std::vector<std::string>{"B", "a[b", "a/x"}));
    EXPECT_EQ(ReadFile(first), ReadFile(second)) << "the same files give the same archive";
}

// One solid encrypted archive is read with the right passphrase, a wrong one, one that cannot be
// encoded, none at all and one from the environment. The failures are to end with status 2, not
// with the status 1 of a damaged member.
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
    // Even the verbose listing must not repeat the passphrase it was opened with.
    EXPECT_EQ(listed.out.find("open sesame"), std::string::npos);

    fs::path wrongFile = root / "wrong.txt";
    WriteFile(wrongFile, "open simsim\n");
    RunResult wrong = Gca("test " + Quote(archive) + " --passphrase-file " + Quote(wrongFile));
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("secret.gca: wrong passphrase"), std::string::npos) << wrong.err;
    // The passphrase is judged once for the archive. A single line shows that the failure is not
    // reported again for each member.
    EXPECT_EQ(Lines(wrong.err).size(), 1u) << wrong.err;

    // A passphrase the name encoding cannot write (no Shift-JIS form for é):
    // the message says so and never which character it is.
    fs::path accented = root / "accented.txt";
    WriteFile(accented, U8(u8"caf\u00e9 s\u00e9same") + "\n");
    RunResult unwritable = Gca("test " + Quote(archive) + " --passphrase-file " + Quote(accented));
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.err.find("the passphrase has a character the name encoding lacks"),
              std::string::npos)
        << unwritable.err;
    // Looks for the character in each form a message might give it: code point, hexadecimal
    // number, raw UTF-8 bytes, and the text before it. The name of the passphrase file may appear
    // in the message, so it must contain none of these.
    for (const char* told : {"U+00E9", "00E9", "\xc3\xa9", "caf", "E9"})
        EXPECT_EQ(unwritable.err.find(told), std::string::npos) << unwritable.err;

#ifndef _WIN32
    // No passphrase and no terminal to ask on: one clear line.
    RunResult none = Gca("list " + Quote(archive));
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("passphrase"), std::string::npos) << none.err;
    // The child process inherits this process's environment. The variable is removed right after
    // the run, before the result is checked, so that later tests in the same process do not find a
    // passphrase they did not ask for.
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
    // A changed byte in stored data still reads back and is caught by the checksum, so the message
    // is known. In compressed data it may break the decoding or merely give wrong bytes, so the
    // empty text asks for the member's name alone.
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
        // The marker with its colon is 14 bytes long, so an offset of 100 lands 86 bytes into the
        // generated content. Searching for the marker works because --store leaves the bytes as
        // they are.
        size_t at = std::string(c.format) == "--store" ? bytes.find("SECOND-MEMBER") + 100
                                                       : bytes.size() / 2;
        ASSERT_LT(at, bytes.size());
        // An exclusive or with a constant other than zero changes whatever byte is there; writing
        // a fixed value could happen to leave it as it was.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        WriteFile(archive, bytes);

        RunResult tested = Gca("test " + Quote(archive));
        // Damage to a member gives status 1, which keeps it apart from the 2 for an archive that
        // cannot be read at all.
        EXPECT_EQ(tested.status, 1);
        EXPECT_NE(tested.err.find("two.txt: " + std::string(c.problem)), std::string::npos)
            << tested.err;
        EXPECT_EQ(tested.err.find("one.txt"), std::string::npos) << tested.err;

        RunResult extracted = Gca("extract -q " + Quote(archive) + " -o " + Quote(out));
        EXPECT_EQ(extracted.status, 1);
        auto tree = ReadTree(out);
        EXPECT_EQ(tree.count("two.txt"), 0u) << "no partial file under the member's name";
        // The two files are one.txt and three.txt. This count has to come before the lookup below,
        // because operator[] on a map adds an empty entry for a name that is missing.
        EXPECT_EQ(tree.size(), 2u) << "the others extract and no temporary file stays";
        EXPECT_EQ(tree["one.txt"], MakeContent(300, 7));
    }
}

// Five names must be refused: one that climbs out, an absolute one, one with a drive letter, the
// empty one, and one that enters a folder before climbing out. The other three are extracted, and
// the refusals still make the status 1.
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
    // The output folder lies two levels below root, so that a file that got out of it lands where
    // the test can look: "..\evil" would become deep/evil and "a\..\..\b" would become deep/b.
    const fs::path out = root / "deep" / "out";
    RunResult extracted = Gca("extract " + Quote(archive) + " -o " + Quote(out));
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(Count(extracted.err, "refused"), 5u) << extracted.err;
    // A name comes from the archive, and a raw escape character in it would act on the user's
    // terminal. Both streams are searched, as the name may be shown in progress output as well as
    // in a message.
    EXPECT_EQ(extracted.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(extracted.out.find('\x1b'), std::string::npos);

    // Reads from the parent of the output folder, so the count of three below also covers files
    // beside it. The third is the file whose name holds the escape character; its name on disk is
    // left open here.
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

// The first name ends in a Shift-JIS lead byte with no second byte, so it has no decoding. The
// second starts with 表, whose second byte is the backslash value 0x5C; reading that as a separator
// would split the name in two.
TEST_F(GcaToolTest, JsonKeepsBytesThatDoNotDecode) {
    const fs::path archive = WriteArchive({{"bad\x82", "x"}, {"\x95\x5C.txt", "y"}});
    RunResult json = Gca("list --json " + Quote(archive));
    ASSERT_EQ(json.status, 0) << json.err;
    // Valid Unicode in "name" (U+FFFD, never a lone surrogate), the bytes in hex.
    EXPECT_NE(json.out.find("\"name\": \"bad\xEF\xBF\xBD\", \"name_hex\": \"62616482\""),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find("\\udc"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"" + U8(u8"表") + ".txt\", \"name_hex\": \"955c2e747874\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"version\": 1"), std::string::npos) << json.out;
    // Raw names keep the double-byte character whole: its 0x5C separates nothing.
    RunResult raw = Gca("list --names raw " + Quote(archive));
    // In raw form a byte outside ASCII becomes \x and two digits, and a backslash is doubled so
    // that it cannot be taken for the start of such an escape. The bytes 95 5C thus print as \x95
    // followed by two backslashes.
    EXPECT_EQ(Lines(raw.out), (std::vector<std::string>{"bad\\x82", "\\x95\\\\.txt"}));
}

TEST_F(GcaToolTest, KeepsExistingFilesUnlessToldToOverwrite) {
    const fs::path archive = WriteArchive({{"a.txt", "from archive"}, {"b.txt", "b"}});
    const fs::path out = root / "out";
    WriteFile(out / "a.txt", "mine");
    RunResult kept = Gca("extract " + Quote(archive) + " -o " + Quote(out));
    // A kept file is reported but is no failure, so a repeated extraction still ends with 0.
    EXPECT_EQ(kept.status, 0);
    EXPECT_NE(kept.err.find("a.txt: exists"), std::string::npos) << kept.err;
    EXPECT_EQ(ReadFile(out / "a.txt"), "mine");
    EXPECT_EQ(ReadFile(out / "b.txt"), "b");

    RunResult replaced = Gca("extract -q --overwrite " + Quote(archive) + " -o " + Quote(out));
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadFile(out / "a.txt"), "from archive");
    // Two files after replacing both: neither a temporary file nor a renamed copy is left beside
    // them.
    EXPECT_EQ(ReadTree(out).size(), 2u);
}

// A folder's name selects what lies below it, '*' stops at a '/' and '**' does not, and '?' stands
// for one whole character, here one of three UTF-8 bytes. In the last row one pattern matches
// nothing: the status is 1, yet the file the other pattern names is extracted.
TEST_F(GcaToolTest, ExtractsMembersThatMatchPatterns) {
    const fs::path source = MakeSourceTree();
    const fs::path archive = root / "p.gca";
    ASSERT_EQ(Gca("create -q " + Quote(archive) + " -C " + Quote(source) + " .").status, 0);
    struct Case {
        std::string patterns;
        // Compared with the keys of a map, so a row has to list its files in the byte order of
        // their UTF-8 names: ASCII first, then 日本語, then the half-width name.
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
        // The rows quote their patterns with ' to keep a POSIX shell from expanding them. The
        // Windows command interpreter does not treat ' as a quote, so the marks are exchanged
        // there.
        std::replace(patterns.begin(), patterns.end(), '\'', '"');
#else
        const std::string& patterns = c.patterns;
#endif
        const fs::path out = root / ("p" + std::to_string(n++));
        RunResult r = Gca("extract -q " + Quote(archive) + " " + patterns + " -o " + Quote(out));
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> files;
        // A selection that extracts nothing may leave no output folder, and the empty list is then
        // the right result to compare.
        if (fs::exists(out))
            for (const auto& [name, bytes] : ReadTree(out)) files.push_back(name);
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(GcaToolTest, ExitStatusTellsUsageFromMemberFailure) {
    WriteFile(root / "text.txt", "not an archive at all");
    // A valid input, so that the create rows naming it fail for their bad option alone.
    WriteFile(root / "in" / "f", "x");
    struct Case {
        std::string arguments;
        int status;
    };
    // Status 2 covers a bad command line as well as an archive that is missing, is a folder or is
    // no archive. Asking for help is a success.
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
        // rfind with position 0 tests for a prefix. It picks the rows where list goes straight to
        // a quoted path, the missing file and the text file, which must give one line; a usage
        // error may print more.
        if (c.status == 2 && c.arguments.rfind("list \"", 0) == 0) {
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(root / "x.gca"));
    RunResult help = Gca("list --help");
    EXPECT_NE(help.out.find("\"version\": 1"), std::string::npos);
}

// The listing of the plug-in's own host program and gca's agree: names
// (the host shows backslashes) and sizes, for a plain and a solid archive.
TEST_F(GcaToolTest, AgreesWithThePluginHostListing) {
#ifdef _WIN32
    const fs::path host = GcaProgram().parent_path() / "duvhost.exe";
#else
    const fs::path host = GcaProgram().parent_path() / "duvhost";
#endif
    // The host and the plug-in are looked for in gca's own folder. Their absence fails the test
    // instead of skipping it, so a build that leaves them out is noticed.
    ASSERT_TRUE(fs::exists(host) && fs::exists(GcaProgram().parent_path() / "DUV.uve"))
        << "duvhost and DUV.uve are not built beside this test";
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
            // Sizes are right-aligned in 14 columns. For a five-digit size the first digit is at
            // column 9, and 14 - 9 = 5 characters are taken, so the number is compared without its
            // padding.
            size_t start = rows[i].find_first_not_of(' ');
            ours.emplace_back(rows[i].substr(start, 14 - start), rows[i].substr(48));
        }
        // duvhost list: "%6d %12u  CRC-32    name", the name from column 31.
#ifdef _WIN32
        const std::string command = "\"" + Quote(host) + " list " + Quote(archive) + "\"";
        // The command interpreter may strip the outermost quotes of a command line, which is why
        // the command above has a second pair around it. Binary mode passes the host's bytes on
        // without newline translation.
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
        // Nothing is taken as a row until the heading with "CRC-32" has gone by, so whatever the
        // host prints before its table is ignored.
        bool table = false;
        for (const std::string& line : Lines(out)) {
            if (line.find("CRC-32") != std::string::npos) {
                table = true;
                continue;
            }
            if (!table || line.size() <= 31) continue;
            // The columns follow from the format: 6 for the number and 1 space put the size at 7,
            // its 12 columns and 2 spaces put the checksum at 21, and 10 more put the name at 31.
            std::string size = line.substr(7, 12);
            size.erase(0, size.find_first_not_of(' '));
            std::string name = line.substr(31);
            // The host may add a note in parentheses after the name; two spaces and the
            // parenthesis mark where it starts.
            size_t note = name.find("  (");
            if (note != std::string::npos) name.resize(note);
            // A host that shows the name's bytes escaped (its console cannot
            // show them) is compared by size only.
            bool escaped = name.find("\\x") != std::string::npos;
            // This comes after the search for "\x" above, because once the backslashes are slashes
            // an escape can no longer be recognised.
            std::replace(name.begin(), name.end(), '\\', '/');
            if (escaped && theirs.size() < ours.size()) {
                name.clear();
                // theirs.size() is the index of the row about to be added, so it points to gca's
                // row for the same member. Both names are blanked and the sizes still count. The
                // bounds check covers a host that lists more rows than gca; the comparison below
                // then fails as it should.
                ours[theirs.size()].second.clear();
            }
            theirs.emplace_back(size, name);
        }
        // The source tree has six files. Without this count two empty tables, from output that
        // neither loop could parse, would pass as equal.
        EXPECT_EQ(ours.size(), 6u);
        EXPECT_EQ(ours, theirs) << out;
    }
}

// What a new user meets in the first hour, one row per situation: the exit
// status and the message (or output) that must come with it.
class GcaFirstHourTest : public GcaToolTest {
  protected:
    // The base has to run first, since it creates root. What follows prepares the inputs the rows
    // share: a passphrase file, a plain file where a folder is expected, a small source tree, and
    // archives with one peculiarity each.
    void SetUp() override {
        GcaToolTest::SetUp();
        if (IsSkipped()) return;
        WriteFile(root / "pf", "open sesame\n");
        WriteFile(root / "afile", "a file, not a folder");
        WriteFile(root / "src" / "a.txt", "a");
        WriteFile(root / "src" / "d1" / "b.txt", "b");
        // A folder without files, to see that create stores it as a member: together with a.txt it
        // makes two.
        fs::create_directories(root / "src" / "hollow");
        WriteFile(root / "src" / fs::path(u8"ü.txt"), "u");
        // The members hold one letter each, so the output of cat shows which were written and in
        // what order. The third folder name is 日本語 in Shift-JIS bytes, and the empty name needs
        // the writer, as create does not make one.
        plain = WriteNamed("plain.gca",
                           {{"a.txt", "a"},
                            {"d1\\b.txt", "b"},
                            {"sjis\\\x93\xFA\x96\x7B\x8C\xEA\\c.txt", "c"},
                            {"", "e"}},
                           WriterOptions());
        // The header stays readable, so list works without a passphrase and the need for one
        // arises when member data are decoded.
        WriterOptions dataOnly;
        dataOnly.encryptData = true;
        dataOnly.passphrase = "open sesame";
        dataEnciphered = WriteNamed("data-only.gca", {{"s.txt", "secret"}}, dataOnly);
        // An entry count of -5 in a plain header: the reader lists no entry.
        WriterOptions bare;
        // Without a header checksum the patched count below is what the reader meets, not a
        // checksum that no longer fits.
        bare.checksumHeader = false;
        negative = WriteNamed("negative.gca", {{"n.txt", "n"}}, bare);
        std::string bytes = ReadFile(negative);
        bytes[8] = '\xFB';
        // The count is a 32-bit little-endian number at offset 8. The bytes FB FF FF FF give
        // 0xFFFFFFFB, which is -5 as a signed value, the number the message must show.
        bytes[9] = bytes[10] = bytes[11] = '\xFF';
        WriteFile(negative, bytes);
        // The data area cut short: the member cannot be decoded.
        WriterOptions stored;
        // Uncompressed, the 4000 equal bytes really take 4000 bytes; compressed they would shrink
        // to so little that cutting 1000 could reach into the header.
        stored.compressData = false;
        truncated = WriteNamed("truncated.gca", {{"t.txt", std::string(4000, 't')}}, stored);
        bytes = ReadFile(truncated);
        bytes.resize(bytes.size() - 1000);
        WriteFile(truncated, bytes);
    }

    fs::path WriteNamed(const std::string& file,
                        const std::vector<std::pair<std::string, std::string>>& members,
                        const WriterOptions& options) {
        return WriteArchiveFile(root / file, members, options);
    }

    // Gives the quoted path for use inside a command line. The name may contain folders, and the
    // path need not exist, which the rows for missing files rely on.
    std::string At(const std::string& name) { return Quote(root / name); }

    // Archives made anew by SetUp for each test. The last two are damaged on purpose after the
    // writer has finished them.
    fs::path plain, dataEnciphered, negative, truncated;
};

TEST_F(GcaFirstHourTest, EachSituationHasItsMessageAndExitStatus) {
    const std::string pass = " --passphrase-file " + At("pf");
    const std::string out = " -o " + At("out");
    const std::string x = At("x.gca");
    // A row asks for parts of the two streams, not for their full text, so wording around the
    // checked part may change. An empty string leaves that stream unchecked.
    struct Case {
        std::string arguments;
        int status;
        std::string err;  // a part of standard error ("" : nothing asked)
        std::string out;  // a part of standard output
    };
    // The rows run in order and share the folder out: the two extract rows that succeed leave one
    // file each there, and the checks after the loop count on exactly those two.
    std::vector<Case> cases = {
        // Usage errors name the tool and the problem.
        {"frobnicate", 2, "gca: unknown command 'frobnicate'", ""},
        {"list --no-such-option " + At("plain.gca"), 2, "gca: The following argument", ""},
        // Patterns: folders with or without '/', "./", '**/', nothing matched.
        {"extract -q " + At("plain.gca") + out + " " + U8(u8"sjis/日本語/"), 0, "", ""},
        {"extract -q " + At("plain.gca") + out + " ./a.txt", 0, "", ""},
        {"list " + At("plain.gca") + " '**/*.txt'", 0, "", "d1/b.txt"},
        {"list " + At("plain.gca") + " 'b.txt'", 1,
         "gca: no member matches 'b.txt' (names inside folders match '**/b.txt')", ""},
        {"list " + At("plain.gca") + " '*.txt'", 0,
         "gca: note: '*.txt' matches outside folders only ('*' stops at '/'); '**/*.txt' also "
         "matches 2 members inside folders",
         "a.txt"},
        {"test " + At("plain.gca") + " nothing", 1, "gca: no member matches 'nothing'", ""},
        {"list " + At("plain.gca") + " --exclude d1 --exclude sjis", 0, "", "\"\""},
        // The empty name is shown, not a blank line; one member is singular.
        {"test " + At("plain.gca") + " a.txt", 0, "", "plain.gca: 1 member OK"},
        // An unusable output folder fails once.
        {"extract " + At("plain.gca") + " -o " + At("afile"), 2,
         "gca: cannot extract into " + U8((root / "afile").u8string()) + ": not a folder", ""},
        // A damaged header is a damaged archive, not an empty one.
        {"list " + At("negative.gca"), 2, "damaged header: it declares -5 members", ""},
        {"test " + At("negative.gca"), 2, "damaged header", ""},
        // Member data enciphered under a plain header: a passphrase is needed.
        {"list " + At("data-only.gca"), 0, "", "s.txt"},
        {"test " + At("data-only.gca"), 2, "member data are enciphered: a passphrase is needed",
         ""},
        {"test " + At("data-only.gca") + pass, 0, "", "1 member OK"},
        {"cat " + At("data-only.gca") + pass, 0, "", "secret"},
        // A member that cannot be decoded is damaged, not "cannot write".
        {"test " + At("truncated.gca"), 1, "t.txt: damaged data", ""},
        // create: passphrase misuse stops before anything is written.
        {"create " + x + " " + At("src/a.txt") + pass, 2,
         "--passphrase-file is given without --encrypt", ""},
        {"create " + x + " " + At("src/a.txt") + " --encrypt --passphrase-file " + At("missing"), 2,
         "cannot read the passphrase file " + U8((root / "missing").u8string()) + ": ", ""},
        // create: each file that cannot be stored is named with its reason.
        {"create " + x + " -C " + At("src") + " .", 1, U8(u8"ü.txt: name cannot be stored"), ""},
        {"create " + x + " -C " + At("src") + " hollow a.txt", 0, "", "x.gca: 2 members"},
        {"create " + x + " -C " + At("src") + " a.txt ../pf", 1,
         "a path with '..' cannot be stored as a member name (-C FOLDER", ""},
        {"create " + x + " -C " + At("src") + " a.txt a.txt", 0, "", "x.gca: 1 member"},
        {"create " + x + " " + At("nothing-here"), 2, "nothing to store", ""},
        // The writer's temporary names stay out of its messages.
        {"create " + At("no-folder/x.gca") + " " + At("src/a.txt"), 2,
         "cannot create the archive: cannot write " + U8((root / "no-folder/x.gca").u8string()) +
             ": ",
         ""},
    };
    // A Windows line end, an empty line and a folder with a trailing slash. The list must come to
    // two patterns, a.txt and d1/, with no carriage return left in the first and no empty pattern
    // from the second line.
    WriteFile(root / "list.txt", "a.txt\r\n\nd1/\n");
    cases.push_back({"list " + At("plain.gca") + " @" + At("list.txt"), 0, "", "d1/b.txt"});
    cases.push_back(
        {"list " + At("plain.gca") + " @" + At("no-list.txt"), 2, "cannot read the list file", ""});
#ifdef _WIN32
    // Windows spellings: '\' between folders, any case; paths shown as they are.
    cases.push_back({"list " + At("plain.gca") + " d1\\b.txt", 0, "", "d1/b.txt"});
    cases.push_back({"list " + At("plain.gca") + " D1/B.TXT", 0, "", "d1/b.txt"});
    cases.push_back({"list " + At("missing.gca"), 2,
                     U8((root / "missing.gca").u8string()) + ": no such file", ""});
#endif
#ifndef _WIN32
    mkfifo((root / "fifo").c_str(), 0600);
    // Opening a pipe for reading can wait until someone writes to it, so an archive path that is
    // one must be refused, not opened and waited for.
    cases.push_back({"list " + At("fifo"), 2, "fifo: not a regular file", ""});
    // A pipe nobody writes to reads as empty at once instead of blocking.
    cases.push_back(
        {"create " + x + " " + At("src/a.txt") + " --encrypt --passphrase-file " + At("fifo"), 2,
         "cannot read the passphrase file " + U8((root / "fifo").u8string()) + ": it is empty",
         ""});
    // The pipe yields an empty list, which sets no restriction: the members are listed as if no
    // pattern had been given.
    cases.push_back({"list " + At("plain.gca") + " @" + At("fifo"), 0, "", "a.txt"});
    // Permissions keep out everyone but root.
    if (geteuid() != 0) {
        WriteFile(root / "locked" / "in" / "f", "f");
        WriteFile(root / "locked" / "g", "g");
        WriteFile(root / "locked" / "h", "h");
        // The permissions go last, after the files inside have been written. The file g stays
        // readable, so create has something to store and ends with 1, not with the 2 for nothing
        // to store.
        fs::permissions(root / "locked" / "in", fs::perms::none);
        fs::permissions(root / "locked" / "h", fs::perms::none);
        cases.push_back({"create " + x + " -C " + At("locked") + " .", 1,
                         "locked/./in: cannot read the folder: ", ""});
        cases.push_back({"create " + x + " -C " + At("locked") + " .", 1,
                         "locked/./h: cannot read: Permission denied", ""});
    }
    cases.push_back(
        {"create " + x + " " + At("src/a.txt") + " --encrypt --passphrase-file /dev/zero", 2,
         "/dev/zero: not a regular file", ""});
#endif
    for (Case& c : cases) {
#ifdef _WIN32
        // The command interpreter does not know ' as a quote; this change is why the loop takes
        // its rows by non-const reference.
        std::replace(c.arguments.begin(), c.arguments.end(), '\'', '"');
#endif
        SCOPED_TRACE(c.arguments);
        // create replaces no file without --overwrite: each case starts without x.gca.
        std::error_code gone;
        fs::remove(root / "x.gca", gone);
        RunResult r = Gca(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        if (!c.out.empty()) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
        // The writer works under a temporary name, which would mean nothing to a user who reads it
        // in a message.
        EXPECT_EQ(r.err.find(".tmp"), std::string::npos) << r.err;
        // In rows that expect a failure or a message, each line on standard error has to start
        // with the program's name. A row that expects neither is not held to this.
        if (c.status != 0 || !c.err.empty()) {
            for (const std::string& line : Lines(r.err))
                EXPECT_EQ(line.rfind("gca: ", 0), 0u) << r.err;
        }
    }
#ifndef _WIN32
    std::error_code ec;
    // The folder must be open again before TearDown, or its contents could not be removed. The
    // file h needs no such step, since deleting a file depends on its folder. When the test runs
    // as root the folder was not made, and ec takes that error.
    fs::permissions(root / "locked" / "in", fs::perms::owner_all, ec);
#endif
    // The table checked for one name only; the exact list shows that the file's two lines select
    // these members and nothing else. The next check does the same for --exclude, with the empty
    // name shown as a pair of quotes.
    EXPECT_EQ(Lines(Gca("list " + At("plain.gca") + " @" + At("list.txt")).out),
              (std::vector<std::string>{"a.txt", "d1/b.txt"}));
    EXPECT_EQ(Lines(Gca("list " + At("plain.gca") + " --exclude d1 --exclude sjis").out),
              (std::vector<std::string>{"a.txt", "\"\""}));
    EXPECT_TRUE(fs::exists(root / "out" / "a.txt"));
    EXPECT_TRUE(fs::exists(root / "out" / fs::path(u8"sjis/日本語/c.txt")));
    EXPECT_EQ(ReadTree(root / "out").size(), 2u);
}

// Members collide when the file system sees one file where the archive has
// two names; the later one is written beside the first, never dropped. Names
// with a '.' part are refused outright, so the collisions here come from the
// separators ('/' and '\' both separate stored names), case and reserved
// characters, ':' among them (both on Windows only).
TEST_F(GcaFirstHourTest, MembersThatLandOnOneFileAreAllWritten) {
    // Each pair differs in one way: letter case, '<' against the '_' that replaces it, ':'
    // likewise, and the two separators. The contents are all different, so they tell which members
    // survived whatever names their files were given.
    const fs::path archive = WriteNamed("collide.gca",
                                        {{"A.txt", "upper"},
                                         {"a.txt", "lower"},
                                         {"xy<z.txt", "angle"},
                                         {"xy_z.txt", "under"},
                                         {"pq:r.txt", "colon"},
                                         {"pq_r.txt", "low line"},
                                         {"d/e.txt", "slashed"},
                                         {"d\\e.txt", "plain"}},
                                        WriterOptions());
    RunResult r = Gca("extract " + Quote(archive) + " -o " + At("out"));
    // Writing a member under another name loses nothing, so it is reported but does not change the
    // exit status.
    EXPECT_EQ(r.status, 0) << r.err;
    const auto tree = ReadTree(root / "out");
    EXPECT_EQ(tree.size(), 8u);
    std::vector<std::string> contents;
    for (const auto& [name, bytes] : tree) contents.push_back(bytes);
    std::sort(contents.begin(), contents.end());
    // Comparing the sorted contents leaves the file names out, so one check serves systems that
    // rename one member and those that rename four.
    EXPECT_EQ(contents, (std::vector<std::string>{"angle", "colon", "low line", "lower", "plain",
                                                  "slashed", "under", "upper"}));
    // The number goes before the extension, so the file keeps its type. Both separators mean the
    // same folder on any system, which makes this the one collision expected everywhere.
    EXPECT_NE(r.err.find("written as d/e (2).txt"), std::string::npos) << r.err;
#ifdef _WIN32
    EXPECT_NE(r.out.find("8 extracted, 4 renamed"), std::string::npos) << r.out;
    EXPECT_TRUE(tree.count("a (2).txt") || tree.count("A (2).txt")) << r.err;
    EXPECT_EQ(tree.at("xy_z (2).txt"), "under");
    EXPECT_EQ(tree.at("pq_r (2).txt"), "low line");
#else
    EXPECT_NE(r.out.find("8 extracted, 1 renamed"), std::string::npos) << r.out;
#endif
    // Run again: everything exists now and is kept; nothing is renamed again.
    RunResult again = Gca("extract " + Quote(archive) + " -o " + At("out"));
    EXPECT_EQ(again.status, 0) << again.err;
    // Still eight: a file left by an earlier run counts as existing and is kept, while a second
    // name is given only when two members of the same run meet.
    EXPECT_EQ(ReadTree(root / "out").size(), 8u);
}

// The passphrase's bytes are its text in the name encoding on every system:
// gca and gca.exe make the very archive the writer makes with those bytes.
TEST_F(GcaFirstHourTest, APassphraseMakesTheSameKeyOnEverySystem) {
    WriteFile(root / "key", U8(u8"鍵パス") + "\n");
    WriteFile(root / "in" / "m.txt", "member data");
    struct Case {
        std::string names;
        std::string keyBytes;
    };
    // The file with the passphrase is UTF-8 in both cases. By default its three characters become
    // the Shift-JIS pairs 8C AE, 83 70 and 83 58; with --names utf-8 its bytes are used as they
    // are.
    const Case cases[] = {{"", "\x8C\xAE\x83\x70\x83\x58"}, {"--names utf-8", U8(u8"鍵パス")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        const fs::path made = root / "made-by-gca.gca";
        RunResult r = Gca("create -q --overwrite --encrypt " + Quote(made) + " -C " + At("in") +
                          " m.txt --passphrase-file " + At("key") + " " + c.names);
        ASSERT_EQ(r.status, 0) << r.err;
        WriterOptions options;
        // These settings have to match what create --encrypt uses by default; if that default
        // changes, the comparison fails though the key is right.
        options.compressHeader = true;
        options.encryptData = options.encipherHeader = true;
        options.passphrase = c.keyBytes;
        const fs::path expected = WriteNamed("expected.gca", {{"m.txt", "member data"}}, options);
        EXPECT_EQ(ReadFile(made), ReadFile(expected));
        RunResult back =
            Gca("cat " + Quote(made) + " --passphrase-file " + At("key") + " " + c.names);
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.out, "member data");
        // The environment gives the same key as the file.
#ifdef _WIN32
        _wputenv(L"GCA_PASSPHRASE=\u9375\u30d1\u30b9");
#else
        // Set for one run and removed before the checks, so neither the next case nor a later test
        // inherits it. The wide call used on Windows does not depend on the code page, and an
        // empty value there removes the variable.
        setenv("GCA_PASSPHRASE", U8(u8"鍵パス").c_str(), 1);
#endif
        RunResult env = Gca("cat " + Quote(made) + " " + c.names);
#ifdef _WIN32
        _wputenv(L"GCA_PASSPHRASE=");
#else
        unsetenv("GCA_PASSPHRASE");
#endif
        EXPECT_EQ(env.status, 0) << env.err;
        EXPECT_EQ(env.out, "member data");
    }
}

// Paths longer than Windows' MAX_PATH (260) both ways.
TEST_F(GcaFirstHourTest, PathsLongerThanMaxPathAreStoredAndExtracted) {
#ifdef _WIN32
    // The test's own file calls need the long form there.
    const fs::path base(L"\\\\?\\" + fs::absolute(root).lexically_normal().native());
#else
    const fs::path base = root;
#endif
    fs::path below = "deep";
    // Five folders of 60 letters with their separators add 305 characters to "deep", 309 in all,
    // so the path is over the limit even without root. A single part stays well below the 255 that
    // file systems commonly allow.
    for (int i = 0; i < 5; ++i) below /= std::string(60, char('a' + i));
    WriteFile(base / below / "f.txt", "far down");
    ASSERT_GT(U8((root / below).u8string()).size(), 300u);
    // The paths on this command line are in their usual short form, so gca has to deal with the
    // long ones itself when it walks the folder, and again when it extracts.
    RunResult made = Gca("create -q " + At("long.gca") + " -C " + Quote(root) + " deep");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(Lines(Gca("list " + At("long.gca")).out),
              std::vector<std::string>{U8(below.generic_u8string()) + "/f.txt"});
    RunResult extracted = Gca("extract -q " + At("long.gca") + " -o " + At("out"));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ReadFile(base / "out" / below / "f.txt"), "far down");
}

#ifndef _WIN32
// A passphrase from a pipe, as a shell's "<(command)" gives it.
TEST_F(GcaFirstHourTest, APassphraseComesThroughAPipe) {
    const fs::path fifo = root / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing (read-write never waits), so gca finds a writer.
    const int fd = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Only the first line is the passphrase. The test holds the writing end open, so gca meets no
    // end of file here: it has to stop at the newline, or it would wait for ever.
    const std::string line = "open sesame\nmore that is not read\n";
    // Written before gca starts, which works because so short a text fits into the pipe's buffer.
    // Nothing else could write it later, as the test waits for gca to finish.
    ASSERT_EQ(write(fd, line.data(), line.size()), ssize_t(line.size()));
    RunResult r = Gca("cat " + Quote(dataEnciphered) + " --passphrase-file " + Quote(fifo));
    // Has to come after the run: once a pipe has no open end left, the bytes in it that nobody has
    // read are gone.
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "secret");
}
#endif

TEST_F(GcaFirstHourTest, CatAndStdoutWriteOnlyTheMembersBytes) {
    RunResult cat = Gca("cat " + At("plain.gca") + " a.txt d1");
    EXPECT_EQ(cat.status, 0) << cat.err;
    // The two contents follow each other with no name, separator or newline between them; anything
    // else on standard output would spoil a redirected file.
    EXPECT_EQ(cat.out, "ab");
    RunResult all = Gca("extract --stdout " + At("plain.gca") + " --exclude sjis");
    EXPECT_EQ(all.out, "abe") << "table order, the empty name included";
    // A CRC-32 mismatch: the bytes are out, the status says so.
    WriterOptions stored;
    stored.compressData = false;
    const fs::path bad = WriteNamed("bad.gca", {{"z.txt", "zzzzzzzz"}}, stored);
    std::string bytes = ReadFile(bad);
    // The search for four letters skips the member's name, which has a single z, and finds the
    // start of its data. That works because the member is stored uncompressed.
    bytes[bytes.find("zzzz")] = 'Z';
    WriteFile(bad, bytes);
    RunResult mismatch = Gca("cat " + Quote(bad));
    EXPECT_EQ(mismatch.status, 1);
    // The checksum can be judged only when the last byte has been read, and by then the data are
    // on their way out. The status and the message have to tell the caller not to rely on them.
    EXPECT_EQ(mismatch.out, "Zzzzzzzz");
    EXPECT_NE(mismatch.err.find("z.txt: CRC-32 mismatch"), std::string::npos) << mismatch.err;
    // A member from standard input, and back out again, byte for byte.
    const std::string binary("line\r\nbytes\0\x1a\xff end", 18);
    // The bytes are those a text-mode stream would change or stop at: a CR LF pair, a zero, 0x1A
    // and 0xFF. The length of 18 is given explicitly because the zero would end the literal early.
    WriteFile(root / "stdin.bin", binary);
    RunResult made =
        RunGca("create -q " + At("s.gca") + " - --name in/put.bin", root, root / "stdin.bin");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(Lines(Gca("list " + At("s.gca")).out), std::vector<std::string>{"in/put.bin"});
    // Equal only if both standard input and standard output of gca are in binary mode.
    EXPECT_EQ(Gca("cat " + At("s.gca")).out, binary);
}

TEST_F(GcaFirstHourTest, JsonHasOneSchemaForListTestAndInfo) {
    RunResult list = Gca("list --json " + At("plain.gca") + " a.txt");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.rfind("{\"version\": 1, \"archive\": \"", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("plain.gca\", \"variant\": \"GCA0\""), std::string::npos) << list.out;
    // The CRC-32 as the text listing shows it.
    const std::string crc =
        Lines(Gca("list -v " + At("plain.gca") + " a.txt").out)[1].substr(38, 8);
    // The value comes from the second line of the text listing, as the first is the heading: eight
    // digits from column 38, two columns before the name at 48. The two outputs are thus checked
    // against each other, not against a fixed number.
    EXPECT_NE(list.out.find("\"crc32\": \"" + crc + "\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"total\": {\"members\": 1, \"size\": 1"), std::string::npos);
    RunResult test = Gca("test --json " + At("plain.gca") + " a.txt");
    // The name's bytes in hexadecimal: 61 2E 74 78 74 is "a.txt". test uses the same key for them
    // as list.
    EXPECT_NE(test.out.find("\"name_hex\": \"612e747874\""), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("\"result\": \"ok\""), std::string::npos) << test.out;
    RunResult info = Gca("info --json " + At("plain.gca"));
    EXPECT_NE(info.out.find("\"entries\": 4"), std::string::npos) << info.out;
    WriteNamed("sizes.gca", {{"big.bin", std::string(300000, 'x')}}, WriterOptions());
    RunResult human = Gca("list -v -h " + At("sizes.gca"));
    EXPECT_EQ(human.status, 0) << human.err;
    // 300000 / 1024 is 292.97, shown rounded as 293K. The spaces around it are part of the search,
    // so a longer number that ends in the same digits does not match.
    EXPECT_NE(human.out.find("  293K "), std::string::npos) << human.out;
}

// Sizes are checked before anything is encoded.
TEST_F(GcaFirstHourTest, AMemberOf4GiBStopsAGca0ArchiveAtOnce) {
    const fs::path big = root / "big" / "huge.bin";
    WriteFile(big, "");
    std::error_code ec;
    // Changes the length without writing data, so on a file system with sparse files it takes
    // almost no space. The size is 4294967297, which a 32-bit field would cut down to 1, so a
    // check made on a shortened number would miss it.
    fs::resize_file(big, (uint64_t(1) << 32) + 1, ec);
    if (ec) GTEST_SKIP() << "no room for a sparse 4 GiB file: " << ec.message();
    RunResult r = Gca("create " + At("big.gca") + " -C " + At("big") + " huge.bin");
    // The whole command fails and no archive appears, even under a temporary start: the size is
    // known before any data are read, and the message names the format that can hold the file.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("huge.bin: 4 GiB or more"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--format gca3"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "big.gca"));
    fs::remove(big);
}

// Without --solid a member's key depends on its name, and the header is enciphered under the name
// "Bodkin". A member of that name would use the same key stream, so create has to stop with 2 and
// write nothing, not leave that file out and go on.
TEST_F(GcaFirstHourTest, NoMemberNamedLikeTheHeaderKeyInAnEncipheredArchive) {
    WriteFile(root / "bk" / "Bodkin", "would share the header's key stream");
    WriteFile(root / "bk" / "other", "x");
    RunResult r = Gca("create --encrypt " + At("bk.gca") + " -C " + At("bk") + " ." +
                      " --passphrase-file " + At("pf"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Bodkin: a member named \"Bodkin\" cannot be stored enciphered"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(root / "bk.gca"));
    // The writer refuses it too, and two members of one name.
    WriterOptions options;
    options.encryptData = options.encipherHeader = true;
    // The member has a name and no data; that is enough, since the refusal concerns the name.
    std::vector<WriterMember> members(1);
    members[0].name = "Bodkin";
    std::string error;
    EXPECT_FALSE(GcaWriter(options).Write((root / "w.gca").string(), members, &error));
    EXPECT_NE(error.find("Bodkin"), std::string::npos) << error;
    // Duplicate names are tried with default options, which shows that this rule does not depend
    // on encryption.
    members.resize(2);
    members[0].name = members[1].name = "same";
    EXPECT_FALSE(GcaWriter(WriterOptions()).Write((root / "w.gca").string(), members, &error));
    EXPECT_NE(error.find("same name"), std::string::npos) << error;
    // In a solid archive members are keyed by the passphrase alone.
    RunResult solid = Gca("create -q --solid --encrypt " + At("bk.gca") + " -C " + At("bk") +
                          " . --passphrase-file " + At("pf"));
    // The same folder is accepted here, so it was the keying by name that caused the refusal above
    // and not the name as such.
    EXPECT_EQ(solid.status, 0) << solid.err;
}

}  // namespace
}  // namespace duv::testing
