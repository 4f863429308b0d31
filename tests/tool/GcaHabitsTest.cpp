// What users of other archivers expect of gca: names that are ordinary on
// their system, deep trees, empty folders, '-' for standard input and
// output, file lists and exclusions, and options that are offered where they
// are accepted.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestArchives.h"
#include "support/GcaProgram.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

class GcaHabitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("gca-habits-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        ASSERT_TRUE(fs::exists(GcaProgram()))
            << "gca is not built beside this test (cmake --build --target gca)";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    RunResult Gca(const std::string& arguments, const fs::path& input = {}) {
        return RunGca(arguments, root, input);
    }
    std::string At(const std::string& name) { return Quote(root / name); }

    fs::path root;
};

// ':' is an ordinary character on POSIX systems (the manual pages of Perl
// modules are named so): such names are stored, listed and extracted as
// they are. On Windows the same names become '_' as the other reserved
// characters do; a drive prefix is refused everywhere.
TEST_F(GcaHabitsTest, NamesWithAColonExtractAsTheyAreOnPosix) {
    const fs::path archive = WriteArchiveFile(
        root / "colon.gca",
        {{"man3\\Locale::gettext.3pm.gz", "perl"}, {"ab:c", "stream?"}, {"C:\\x.txt", "drive"}});
    RunResult r = Gca("extract " + Quote(archive) + " -o " + At("out"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "C:/x.txt: refused: name with a drive letter")) << r.err;
    const auto tree = ReadTree(root / "out");
#ifdef _WIN32
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"man3/Locale__gettext.3pm.gz", "perl"},
                                                        {"ab_c", "stream?"}}));
#else
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"man3/Locale::gettext.3pm.gz", "perl"},
                                                        {"ab:c", "stream?"}}));

    // Stored by create from real files; --portable names what Windows changes.
    WriteFile(root / "src" / "man3" / "Locale::gettext.3pm.gz", "perl");
    WriteFile(root / "src" / "Read.me", "1");
    WriteFile(root / "src" / "READ.ME", "2");
    WriteFile(root / "src" / "aux.txt", "3");
    WriteFile(root / "src" / "plain.txt", "4");
    RunResult quiet = Gca("create -q " + At("m.gca") + " -C " + At("src") + " .");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    RunResult made = Gca("create -q --portable " + At("p.gca") + " -C " + At("src") + " .");
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(Lines(made.err),
              (std::vector<std::string>{
                  "gca: Read.me: the same file as READ.ME on Windows (extracted there under "
                  "another name)",
                  "gca: aux.txt: extracted on Windows as _aux.txt",
                  "gca: man3/Locale::gettext.3pm.gz: extracted on Windows as "
                  "man3/Locale__gettext.3pm.gz"}));
    RunResult back = Gca("extract -q " + At("m.gca") + " -o " + At("back"));
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(ReadTree(root / "back"), ReadTree(root / "src"));
#endif
}

#ifndef _WIN32
// A tree deeper than PATH_MAX (4096 bytes of path): every call by path fails
// there with ENAMETOOLONG, so gca walks and reads it folder by folder. The
// test makes and reads it the same way.
class DeepTree {
  public:
    explicit DeepTree(const fs::path& top) : folder(open(top.c_str(), O_RDONLY | O_DIRECTORY)) {}
    ~DeepTree() { close(folder); }
    // Makes and enters count folders of 60-byte names; returns their joined path.
    std::string Descend(int count) {
        std::string path;
        for (int i = 0; i < count; ++i) {
            const std::string name = std::to_string(100 + i) + std::string(57, 'x');
            mkdirat(folder, name.c_str(), 0755);
            const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
            EXPECT_GE(next, 0);
            close(folder);
            folder = next;
            path += (path.empty() ? "" : "/") + name;
        }
        return path;
    }
    void Write(const std::string& name, const std::string& bytes) {
        const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    std::string Read(const std::string& name) {
        std::string bytes(4096, '\0');
        const int fd = openat(folder, name.c_str(), O_RDONLY);
        const ssize_t got = fd < 0 ? 0 : read(fd, bytes.data(), bytes.size());
        if (fd >= 0) close(fd);
        bytes.resize(got > 0 ? size_t(got) : 0);
        return bytes;
    }
    int Descriptor() const { return folder; }

  private:
    int folder;
};

TEST_F(GcaHabitsTest, TreesDeeperThanPathMaxAreStoredWhole) {
    fs::create_directories(root / "src");
    DeepTree tree(root / "src");
    const std::string below = tree.Descend(90);
    ASSERT_GT(below.size(), 5000u);
    tree.Write("f.txt", "far down");
    mkdirat(tree.Descriptor(), "empty", 0755);
    RunResult made = Gca("create -q " + At("deep.gca") + " -C " + At("src") + " .");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(Lines(Gca("list " + At("deep.gca")).out),
              (std::vector<std::string>{below + "/empty/", below + "/f.txt"}));
    RunResult extracted = Gca("extract -q " + At("deep.gca") + " -o " + At("out"));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    DeepTree back(root / "out");
    back.Descend(90);
    EXPECT_EQ(back.Read("f.txt"), "far down");
    struct stat info;
    EXPECT_EQ(fstatat(back.Descriptor(), "empty", &info, 0), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // What still cannot be read is named with the system's reason: exit 1.
    if (geteuid() != 0) {
        tree.Write("locked.txt", "x");
        fchmodat(tree.Descriptor(), "locked.txt", 0, 0);
        RunResult refused = Gca("create -q " + At("deep2.gca") + " -C " + At("src") + " .");
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(Has(refused.err, "locked.txt: cannot read: Permission denied")) << refused.err;
    }
}
#endif

// An empty folder is stored as a folder entry ("name/" without bytes), as the
// Python module's write() stores one, and comes back from extraction; a
// folder with files is stored through its files alone.
TEST_F(GcaHabitsTest, EmptyFoldersAreStoredAndComeBack) {
    WriteFile(root / "src" / "sub" / "f.txt", "f");
    fs::create_directories(root / "src" / "sub" / "e1" / "e2");
    fs::create_directories(root / "src" / "hollow");
    RunResult made = Gca("create " + At("e.gca") + " -C " + At("src") + " .");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(Lines(Gca("list " + At("e.gca")).out),
              (std::vector<std::string>{"hollow/", "sub/e1/e2/", "sub/f.txt"}));
    // The folder entry's bytes are those the writer stores for "hollow\".
    const fs::path reference = WriteArchiveFile(root / "r.gca", {{"hollow\\", ""}});
    RunResult one = Gca("create -q --store " + At("one.gca") + " -C " + At("src") + " hollow");
    ASSERT_EQ(one.status, 0) << one.err;
    for (const fs::path& archive : {root / "one.gca", reference}) {
        RunResult listed = Gca("list --json " + Quote(archive));
        EXPECT_TRUE(Has(listed.out, "\"name_hex\": \"686f6c6c6f775c\"")) << listed.out;
        EXPECT_TRUE(Has(listed.out, "\"size\": 0,")) << listed.out;
    }

    RunResult extracted = Gca("extract -q " + At("e.gca") + " -o " + At("out"));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_TRUE(fs::is_directory(root / "out" / "hollow"));
    EXPECT_TRUE(fs::is_directory(root / "out" / "sub" / "e1" / "e2"));
    EXPECT_EQ(ReadFile(root / "out" / "sub" / "f.txt"), "f");

    // add stores one the same way.
    fs::create_directories(root / "more" / "later");
    RunResult added = Gca("add " + At("e.gca") + " -C " + At("more") + " later");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(Lines(Gca("list " + At("e.gca")).out),
              (std::vector<std::string>{"hollow/", "later/", "sub/e1/e2/", "sub/f.txt"}));
}

// --exclude as tar's: a name at any depth, or a path from the start; lists
// of paths from a file or standard input, lines or NUL-separated records;
// extract -C as a synonym of -o.
TEST_F(GcaHabitsTest, ExcludesAndPathListsChooseTheFilesStored) {
#ifdef _WIN32
    const std::string odd = "name with space";  // no Windows name holds a control
#else
    const std::string odd = "name with\nnewline";  // --null lists carry it
#endif
    for (const std::string& file :
         {std::string("a.c"), std::string("a.o"), std::string(".git/HEAD"),
          std::string("docs/old/x"), std::string("docs/new"), std::string("b/c.o"),
          std::string("b/keep.o.txt"), odd})
        WriteFile(root / "src" / file, file);
    struct Case {
        std::string arguments;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {". --exclude \"*.o\" --exclude .git",
         {"a.c", "b/keep.o.txt", "docs/new", "docs/old/x", odd}},
        {". --exclude docs/old --exclude b --exclude \"name*\"",
         {".git/HEAD", "a.c", "a.o", "docs/new"}},
        {"docs --exclude docs", {}},
        {"b --exclude \"**/*.o\"", {"b/keep.o.txt"}},
        {"@" + At("list.txt"), {"a.o", "docs/new"}},
        {"--null @" + At("list0"), {"a.c", odd}},
        {"@- a.c", {"a.c", "b/c.o", "b/keep.o.txt"}},
        {"--exclude @" + At("excludes.txt") + " .",
         {"a.c", "b/keep.o.txt", "docs/new", "docs/old/x", odd}},
    };
    WriteFile(root / "list.txt", "a.o\r\n\ndocs/new\n");
    WriteFile(root / "list0", std::string("a.c\0", 4) + odd + std::string(1, '\0'));
    WriteFile(root / "stdin.txt", "b\n");
    WriteFile(root / "excludes.txt", "*.o\n.git\n");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string archive = At("x" + std::to_string(n++) + ".gca");
        RunResult r = Gca("create -q " + archive + " -C " + At("src") + " " + c.arguments,
                          root / "stdin.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        RunResult listed = Gca("list " + archive);
        std::vector<std::string> names;
        for (const std::string& line : Lines(listed.out)) names.push_back(line);
        std::vector<std::string> expected;
        for (std::string name : c.stored) {
            // Listings escape control characters.
            const size_t at = name.find_first_of("\n\t");
            if (at != std::string::npos) name.replace(at, 1, name[at] == '\n' ? "\\x0A" : "\\x09");
            expected.push_back(name);
        }
        EXPECT_EQ(names, expected) << listed.err;
    }
    // add takes the same options.
    RunResult added = Gca("add " + At("x0.gca") + " -C " + At("src") + " . --exclude \"*.c\"");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(Lines(Gca("list " + At("x0.gca") + " .git a.o a.c").out),
              (std::vector<std::string>{".git/HEAD", "a.c", "a.o"}));
    // extract -C DIR is -o DIR.
    RunResult extracted = Gca("extract -q -C " + At("out") + " " + At("x4.gca"));
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ReadTree(root / "out"),
              (std::map<std::string, std::string>{{"a.o", "a.o"}, {"docs/new", "docs/new"}}));
}

// "-" as the archive: create writes it to standard output, the readers take
// it from standard input, redirected from a file or through a pipe.
TEST_F(GcaHabitsTest, DashIsStandardInputOrOutput) {
    WriteFile(root / "src" / "a.txt", "alpha");
    WriteFile(root / "src" / "d" / "b.txt", "beta");
    RunResult made = Gca("create - -C " + At("src") + " .");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(Has(made.err, "2 members")) << made.err;  // the summary keeps off the archive
    WriteFile(root / "out.gca", made.out);
    EXPECT_EQ(Lines(Gca("list " + At("out.gca")).out),
              (std::vector<std::string>{"a.txt", "d/b.txt"}));
    EXPECT_FALSE(fs::exists(root / "-"));
#ifdef _WIN32
    RunResult refused = Gca("list -", root / "out.gca");
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Has(refused.err, "cannot be read from standard input on Windows")) << refused.err;
#else
    // Redirected from a file.
    EXPECT_EQ(Lines(Gca("list -", root / "out.gca").out),
              (std::vector<std::string>{"a.txt", "d/b.txt"}));
    EXPECT_EQ(Gca("cat - d/b.txt", root / "out.gca").out, "beta");
    // Through a pipe: spooled first. The rest of the command line (the
    // redirections RunGca adds) is a comment here.
    const std::string gca = Quote(GcaProgram());
    const std::string pipe = "create - -C " + At("src") + " . | " + gca + " ";
    EXPECT_EQ(Lines(Gca(pipe + "list - #").out), (std::vector<std::string>{"a.txt", "d/b.txt"}));
    EXPECT_EQ(Gca(pipe + "cat - a.txt #").out, "alpha");
    EXPECT_TRUE(Has(Gca(pipe + "test - 2>&1 #").out, "2 members OK"));
    EXPECT_TRUE(Has(Gca(pipe + "info - #").out, "Entries:         2"));
    RunResult extracted = Gca(pipe + "extract -q - -o " + At("x") + " && echo done #");
    EXPECT_EQ(extracted.out, "done\n");
    EXPECT_EQ(ReadTree(root / "x"), ReadTree(root / "src"));
    // A cut archive through a pipe fails as a cut file does.
    WriteFile(root / "cut.gca", made.out.substr(0, made.out.size() / 2));
    RunResult cut = Gca("list " + At("cut.gca") + " >/dev/null; cat " + At("cut.gca") + " | " +
                        gca + " test - 2>&1; echo status $? #");
    EXPECT_TRUE(Has(cut.out, "status 2") || Has(cut.out, "status 1")) << cut.out;
    // Standard input holds one thing.
    RunResult both = Gca("list - --passphrase-file -", root / "out.gca");
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(Has(both.err, "cannot hold both the archive and the passphrase")) << both.err;
    // Nothing is left in the temporary folder.
    RunResult spooled =
        Gca(pipe + "list - >/dev/null; ls -A \"${TMPDIR:-/tmp}\" | grep -c gca-stdin #");
    EXPECT_EQ(spooled.out, "0\n");
#endif
}

// Options that contradict each other or ask for what the format cannot do are
// refused with a reason that names the way out.
TEST_F(GcaHabitsTest, RefusesContradictionsAndSaysWhy) {
    WriteFile(root / "in" / "a.txt", "a");
    const std::string x = At("x.gca") + " " + At("in");
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"create --store -9 " + x, 2, "--store: stores the data uncoded, a level 9 codes them"},
        {"create --store --level 3 " + x, 2, "a level 3 codes them"},
        {"create --block-size 1 " + x, 2, "--block-size: 1 is too small (4K to 1M)"},
        {"create --block-size 4095 " + x, 2, "4095 is too small"},
        {"create --block-size 100G " + x, 2, "--block-size: 100G is too large (4K to 1M)"},
        {"create --block-size 2M " + x, 2, "2M is too large"},
        {"create --block-size 12Q " + x, 2, "unknown unit Q"},
        {"create --block-size -5 " + x, 2, "not a number: -5"},
        {"create " + At("x.gca") + " -notes.txt", 2,
         "a path or pattern that starts with '-' goes after '--', as in gca create ... -- "
         "-notes.txt"},
        {"list " + At("x.gca") + " -a.txt", 2, "goes after '--', as in gca list ... -- -a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r = Gca(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(root / "x.gca"));
    }
    // Accepted: the level that stores, the limits themselves, a mistyped
    // option without the hint, "--" before a name with '-'.
    for (const char* options : {"--store -0", "--block-size 4K", "--block-size 1M"}) {
        RunResult r = Gca("create -q --overwrite " + std::string(options) + " " + x);
        EXPECT_EQ(r.status, 0) << options << r.err;
    }
    RunResult typo = Gca("list --nope " + At("x.gca"));
    EXPECT_EQ(typo.status, 2);
    EXPECT_FALSE(Has(typo.err, "--'")) << typo.err;
    WriteFile(root / "in" / "-a.txt", "dash");
    RunResult dashed =
        Gca("create -q --overwrite " + At("y.gca") + " -C " + At("in") + " -- -a.txt");
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(Gca("cat " + At("y.gca") + " -- -a.txt").out, "dash");
}

// An enciphered header still has a plain part: info shows it before it needs
// the passphrase, and the rest once it has it.
TEST_F(GcaHabitsTest, InfoShowsThePlainPartOfAnEncipheredHeader) {
    WriteFile(root / "in" / "a.txt", "a");
    WriteFile(root / "pf", "kawa\n");
    RunResult made = Gca("create -q --encrypt --solid --format gca3 " + At("e.gca") + " " +
                         At("in") + " --passphrase-file " + At("pf"));
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult locked = Gca("info " + At("e.gca"));
    EXPECT_EQ(locked.status, 2);
    EXPECT_TRUE(Has(locked.err, "a passphrase is needed")) << locked.err;
    EXPECT_TRUE(Has(locked.out, "Variant:         GCA3 (solid)")) << locked.out;
    EXPECT_TRUE(Has(locked.out, "Forwarding:      GCAX")) << locked.out;
    EXPECT_TRUE(Has(locked.out, "header enciphered")) << locked.out;
    EXPECT_FALSE(Has(locked.out, "Entries:")) << locked.out;
    RunResult open = Gca("info " + At("e.gca") + " --passphrase-file " + At("pf"));
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_EQ(Lines(open.out).size(), 9u) << open.out;  // each line once
    EXPECT_TRUE(Has(open.out, "Entries:         1")) << open.out;
}

}  // namespace
}  // namespace duv::testing
