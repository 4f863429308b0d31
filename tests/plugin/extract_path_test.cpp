// Where duvhost puts a member: only ever inside the folder it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/ExtractPath.h"
#include "host/OutputFolder.h"

namespace duv {
namespace {

using Parts = std::vector<std::string>;

TEST(ExtractPathTest, MemberNamesMapToComponentsOrAreRefused) {
    struct Case {
        std::string name;
        Parts parts;  // empty: refused
    } cases[] = {
        {"readme.txt", {"readme.txt"}},
        {"docs\\a\\b.txt", {"docs", "a", "b.txt"}},
        {"docs/b.txt", {"docs", "b.txt"}},
        // 0x95 0x5C is one Shift-JIS character, not a separator.
        {"\x95\x5C\\x", {"\x95\x5C", "x"}},
        {"\x95\x5C", {"\x95\x5C"}},
        {"..\\evil", {}},
        {"a\\..\\..\\b", {}},
        {"a\\.\\b", {}},
        {"\\abs", {}},
        {"/abs", {}},
        {"C:\\x", {}},
        {"C:x", {}},
        {"a\\\\b", {}},
        {"a\\", {}},
        {"", {}},
        {std::string("a\0b", 3), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitMemberName(c.name), c.parts) << c.name;
}

TEST(ExtractPathTest, OutputFolderWritesWholeFilesInsideItself) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "duv-extract-path-test";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    OutputFolder folder(root.string());
    ASSERT_TRUE(folder.Create());
    std::string error;
    const uint8_t bytes[] = {'o', 'k'};
    ASSERT_TRUE(folder.WriteMember({"sub", "file.txt"}, bytes, 2, &error)) << error;
    ASSERT_TRUE(folder.WriteMember({"sub", "file.txt"}, bytes, 1, &error)) << "replaced";
    EXPECT_EQ(fs::file_size(root / "sub" / "file.txt"), 1u);
    EXPECT_FALSE(folder.WriteMember({"sub"}, bytes, 2, &error)) << "a folder stands there";
    EXPECT_FALSE(folder.WriteMember({}, bytes, 2, &error));
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "no temporary file left behind";
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace duv
