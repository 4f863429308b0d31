// Where duvhost puts a member: only ever inside the folder it was given. The
// names themselves are judged by the rule the tool shares (name_policy_test).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/ExtractPath.h"
#include "host/OutputFolder.h"

namespace duv {
namespace {
namespace fs = std::filesystem;

// Empty components survive: a name with two separators in a row, or with one at the start, is
// shown with them in place. A lead byte with nothing after it, such as the lone 0x95, is shown as
// the four characters \x95.
TEST(ExtractPathTest, MemberNamesSplitAtSeparatorsButNotInsideCharacters) {
    // The components as the host shows them, joined with '\\'.
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"readme.txt", "readme.txt"},
        {"docs\\a\\b.txt", "docs\\a\\b.txt"},
        {"docs/b.txt", "docs\\b.txt"},
        // 0x95 0x5C is one Shift-JIS character, not a separator.
        {"\x95\x5C\\x", "\xE8\xA1\xA8\\x"},
        {"\x95\x5C", "\xE8\xA1\xA8"},
        {"\x95", "\\x95"},
        {"a\\\\b", "a\\\\b"},
        {"\\abs", "\\abs"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShowMemberName(c.name), c.shown) << c.name;
    // The escape byte comes out as the four characters \x1B, so a terminal that prints the name
    // does not act on it. The text after it is still split and converted.
    EXPECT_EQ(ShowMemberName("esc\x1b[1m\\\x95\x5C"),
              "esc\\x1B[1m\\" + std::string("\xE8\xA1\xA8"));
}

class OutputFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random number in the name keeps test processes that run at the same time out of each
        // other's folder.
        root = fs::temp_directory_path() /
               ("duv-output-folder-" + std::to_string(std::random_device()()));
        fs::remove_all(root, ignored);
    }
    void TearDown() override { fs::remove_all(root, ignored); }

    // Counts files and folders at any depth; root itself is not counted.
    size_t Entries() {
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(root);
             it != fs::recursive_directory_iterator(); ++it)
            ++n;
        return n;
    }

    fs::path root;
    std::error_code ignored;
};

// The second pass starts from what the first one left, so its first write puts one byte over a
// file of two. The differing lengths show which write reached the disk.
TEST_F(OutputFolderTest, WritesWholeFilesAndReplacesOnlyWhenAsked) {
    std::string error;
    bool fatal = false;
    const uint8_t bytes[] = {'o', 'k'};
    for (bool overwrite : {false, true}) {
        OutputFolder folder(root.string(), overwrite);
        ASSERT_TRUE(folder.Create(&error)) << error;
        const MemberPath file = ResolveMemberName("sub\\file.txt");
        EXPECT_EQ(folder.WriteMember(file, bytes, overwrite ? 1 : 2, &error, &fatal),
                  OutputFolder::Outcome::Written);
        EXPECT_EQ(fs::file_size(root / "sub" / "file.txt"), overwrite ? 1u : 2u);
        EXPECT_EQ(folder.WriteMember(file, bytes, 2, &error, &fatal),
                  overwrite ? OutputFolder::Outcome::Written : OutputFolder::Outcome::Kept);
        // By now "sub" is the folder made for file.txt, so a member of that name fails with either
        // setting. fatal stays false: the failure concerns this member alone.
        EXPECT_EQ(folder.WriteMember(ResolveMemberName("sub"), bytes, 2, &error, &fatal),
                  OutputFolder::Outcome::Failed)
            << "a folder stands there";
        EXPECT_FALSE(fatal);
        EXPECT_EQ(Entries(), 2u) << "no temporary file left behind";
    }
}

#ifndef _WIN32
TEST_F(OutputFolderTest, NeverWritesThroughALinkInTheFolder) {
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    fs::create_directories(root / "out");
    // The target is relative to the folder the link stands in, so it leads from root/out to
    // root/outside.
    fs::create_directory_symlink("../outside", root / "out" / "d1");
    OutputFolder folder((root / "out").string(), true);
    std::string error;
    bool fatal = false;
    ASSERT_TRUE(folder.Create(&error)) << error;
    const uint8_t bytes[] = {'x'};
    EXPECT_EQ(folder.WriteMember(ResolveMemberName("d1\\f.txt"), bytes, 1, &error, &fatal),
              OutputFolder::Outcome::Failed);
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(outside));
}
#endif

}  // namespace
}  // namespace duv
