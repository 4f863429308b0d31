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

#include "GcaProgram.h"
#include "TestArchives.h"

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

class GcaHabitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("gca-habits-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        if (!fs::exists(GcaProgram())) GTEST_SKIP() << "gca is not built";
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

}  // namespace
}  // namespace duv::testing
