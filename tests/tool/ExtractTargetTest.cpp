/*
 * Checks the two steps that place an archive member on disk: ResolveExtractTarget turns name
 * components into a path or a refusal, and CreateTargetFolders then makes the folders that path
 * needs. Resolving judges the name, while links and files already in the way are expected to be
 * found in the second step. Each case gets its own random root, so that a test can also look at
 * what happens beside the output folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "tool/ExtractTarget.h"

namespace duv {
namespace {
namespace fs = std::filesystem;

class ExtractTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("gca-target-" + std::to_string(std::random_device()()));
        // Only the path is set here; a test that needs the output folder beforehand creates it
        // itself.
        folder = root / "out";
    }
    void TearDown() override { fs::remove_all(root); }

    static std::vector<CodePoints> Split(std::initializer_list<const char32_t*> parts) {
        std::vector<CodePoints> components;
        for (const char32_t* part : parts) components.emplace_back(part);
        return components;
    }

    fs::path root;
    fs::path folder;
};

TEST_F(ExtractTargetTest, RefusesWhatTheNamePolicyRefuses) {
    // An empty first component is how "/etc/passwd" looks once split; the others hold a "..", a
    // colon, and a "." before an empty last part.
    for (auto components : {Split({U"", U"etc", U"passwd"}), Split({U"a", U"..", U"b"}),
                            Split({U"C:x"}), Split({U".", U""})}) {
        ExtractTarget target = ResolveExtractTarget(folder, components, 1, false);
        EXPECT_FALSE(target.ok);
        EXPECT_FALSE(target.reason.empty());
    }
}

TEST_F(ExtractTargetTest, CreatesTheFoldersAMemberNeeds) {
    ExtractTarget file = ResolveExtractTarget(folder, Split({U"a", U"b", U"c.txt"}), 5, false);
    ASSERT_TRUE(file.ok);
    EXPECT_FALSE(file.folderEntry);
    EXPECT_EQ(file.path, folder / "a" / "b" / "c.txt");
    std::string error;
    ASSERT_TRUE(CreateTargetFolders(folder, file, &error)) << error;
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
    EXPECT_FALSE(fs::exists(file.path));

    // The empty last component, as in "d/", marks a folder entry, so "d" itself must be created
    // and not just its parents.
    ExtractTarget entry = ResolveExtractTarget(folder, Split({U"d", U""}), 0, false);
    ASSERT_TRUE(entry.ok && entry.folderEntry);
    ASSERT_TRUE(CreateTargetFolders(folder, entry, &error)) << error;
    EXPECT_TRUE(fs::is_directory(folder / "d"));
}

TEST_F(ExtractTargetTest, RefusesASymbolicLinkOnTheWay) {
    fs::create_directories(folder);
    fs::create_directories(root / "elsewhere");
    std::error_code ec;
    fs::create_directory_symlink(root / "elsewhere", folder / "link", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    ExtractTarget target = ResolveExtractTarget(folder, Split({U"link", U"sub", U"x"}), 1, false);
    // The name alone is acceptable, so resolving succeeds and the refusal has to come from
    // CreateTargetFolders.
    ASSERT_TRUE(target.ok);
    std::string error;
    EXPECT_FALSE(CreateTargetFolders(folder, target, &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    // Had the link been followed, "sub" would now exist in here.
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(ExtractTargetTest, RefusesAFileWhereAFolderMustBe) {
    fs::create_directories(folder);
    { std::ofstream(folder / "plain") << "x"; }
    ExtractTarget target = ResolveExtractTarget(folder, Split({U"plain", U"x"}), 1, false);
    std::string error;
    EXPECT_FALSE(CreateTargetFolders(folder, target, &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace duv
