#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/InitOrder.h"
#include "platform/Win32.h"
#include "stream/PathHelpers.h"
#include "support/TempFolder.h"

namespace duv {
namespace {

using test::TempFolder;

// Static objects constructed after the path helpers' own (1002, 1003) may use
// them, as the plug-in's later statics do.
struct EarlyUser {
    EarlyUser() {
        SetBaseDirectory("C:\\early");
        resolved = NormalisePath("x");
        SetBaseDirectory("");
    }
    ByteString resolved;
};
EarlyUser earlyUser DUV_INIT_PRIORITY(1004);

// Shift-JIS names reach the file system unchanged on POSIX systems, and on
// Windows only where the ANSI code page is Shift-JIS itself.
bool ShiftJisFileNames() {
#ifdef _WIN32
    return GetACP() == 932;
#else
    return true;
#endif
}

class PathHelpers : public ::testing::Test {
  protected:
    void SetUp() override { SetBaseDirectory(""); }
    void TearDown() override { SetBaseDirectory(""); }
};

TEST_F(PathHelpers, UsableFromLaterStaticConstructors) {
    EXPECT_EQ(earlyUser.resolved, "C:\\early\\x");
}

TEST_F(PathHelpers, ShiftJisByteClasses) {
    struct Case {
        int byte;
        bool lead;
        bool trail;
    };
    const Case cases[] = {
        {0x00, false, false}, {0x3F, false, false}, {0x40, false, true},  {0x5C, false, true},
        {0x7E, false, true},  {0x7F, false, false}, {0x80, false, true},  {0x81, true, true},
        {0x9F, true, true},   {0xA0, false, true},  {0xDF, false, true},  {0xE0, true, true},
        {0xFC, true, true},   {0xFD, false, false}, {0xFF, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLeadByte(static_cast<uint8_t>(c.byte)), c.lead) << c.byte;
        EXPECT_EQ(IsTrailByte(static_cast<uint8_t>(c.byte)), c.trail) << c.byte;
    }
}

TEST_F(PathHelpers, LastIndexOfCharStepsOverDoubleByteCharacters) {
    struct Case {
        const char* s;
        char ch;
        int32_t index;
    };
    const Case cases[] = {
        {"\x95\x5C", '\\', -1},  // the 0x5C is half of a character
        {"\x95\x5C\x5C", '\\', 2},
        {"\x95\x20\\", '\\', 2},    // a lead byte without its trail stands alone
        {"\x81\x81\x5C", '\\', 2},  // 0x81 0x81 is one character
        {"\x81\x81\x81\x5C", '\\', -1},
        {"a\\b\\c", '\\', 3},
        {"\\", '\\', 0},
        {"", '\\', -1},
        {"abc", '\\', -1},
        {"C:x", ':', 1},
        {"C:\\d:e\\f", ':', 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LastIndexOfChar(c.s, c.ch), c.index) << ::testing::PrintToString(c.s);
    }
}

// A lead byte right before the terminator: the search must stop there. The
// string sits in a buffer of exactly its size so that a sanitizer sees any
// read beyond it.
TEST_F(PathHelpers, LastIndexOfCharNeverReadsPastTheTerminator) {
    for (const char* s : {"\x95", "a\x95", "\x81\x81\x95"}) {
        const size_t size = std::strlen(s) + 1;
        auto exact = std::make_unique<char[]>(size);
        std::memcpy(exact.get(), s, size);
        EXPECT_EQ(LastIndexOfChar(exact.get(), '\\'), -1);
    }
}

TEST_F(PathHelpers, JoinPath) {
    struct Case {
        ByteString directory, name, joined;
    };
    const Case cases[] = {
        {"C:", "x", "C:x"},
        {"D\\", "x", "D\\x"},
        {"D", "x", "D\\x"},
        {"", "x", "x"},
        {"C:\\", "x", "C:\\x"},
        {"a\\b", "", "a\\b\\"},
        {"\x95\x5C", "x", "\x95\x5C\\x"},  // ends in a character, not a separator
        {"\x95\x5C\\", "x", "\x95\x5C\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory << " + " << c.name;
    }
}

TEST_F(PathHelpers, NormalisePathWithoutBaseDirectoryChangesNothing) {
    for (const char* path :
         {"\\\\server\\share\\f", "C:\\x\\y", "C:y", "\\root\\f", "rel\\f", ""}) {
        EXPECT_EQ(NormalisePath(path), path);
    }
}

TEST_F(PathHelpers, NormalisePathAgainstABaseDirectory) {
    struct Case {
        ByteString base, path, resolved;
    };
    const Case cases[] = {
        {"C:\\base\\dir", "\\\\server\\share\\f", "\\\\server\\share\\f"},  // UNC
        {"C:\\base\\dir", "D:\\x", "D:\\x"},                                // a drive
        {"C:\\base\\dir", "name:stream", "name:stream"},                    // any colon
        {"C:\\base\\dir", "\\root\\f", "C:\\root\\f"},                      // rooted
        {"\\\\server\\share", "\\root\\f", "\\root\\f"},                    // base without drive
        {"C:\\base\\dir", "rel\\f", "C:\\base\\dir\\rel\\f"},               // relative
        {"C:\\base\\", "rel", "C:\\base\\rel"},
        {"C:", "rel", "C:rel"},
        {"C:\\base\\dir", "", "C:\\base\\dir\\"},
        {"C:\\\x95\x5C", "rel", "C:\\\x95\x5C\\rel"},
        {"C:\\a\\b:c\\d", "\\x", "C:\\a\\b:\\x"},  // up to the base's last colon
    };
    for (const Case& c : cases) {
        SetBaseDirectory(c.base);
        EXPECT_EQ(NormalisePath(c.path), c.resolved) << c.base << " | " << c.path;
    }
}

TEST_F(PathHelpers, PathExists) {
    TempFolder folder;
    folder.WriteFile("a.txt", "a");
    folder.MakeFolder("empty");
    struct Case {
        std::string path;
        bool exists;
    };
    const Case cases[] = {
        {folder.Path("a.txt"), true},
        {folder.Path("b.txt"), false},
        {folder.Path("empty"), true},         // a folder counts
        {folder.Path("empty") + "\\", true},  // "*.*" finds its "." entry
        {folder.Path() + "\\", true},
        {folder.Path("missing") + "\\", false},
        {folder.Path("missing\\a.txt"), false},
        {folder.Path("*.txt"), true},  // a pattern with a match
        {folder.Path("*.bin"), false},
        {folder.Path("?.txt"), true},
        {folder.Path("a.txt") + "\\", false},  // a file is no folder
        {"", true},                            // "*.*" in the current folder
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathExists(c.path), c.exists) << c.path;
    }
}

TEST_F(PathHelpers, PathExistsResolvesAgainstTheBaseDirectory) {
    TempFolder folder;
    folder.MakeFolder("sub");
    folder.WriteFile("sub/f.txt", "f");
    SetBaseDirectory(folder.Path());
    EXPECT_TRUE(PathExists("sub\\f.txt"));
    EXPECT_TRUE(PathExists("sub\\"));
    EXPECT_FALSE(PathExists("sub\\g.txt"));
}

// Names whose last byte is the 0x5C of a double-byte character: that byte is
// no separator, so the path names the folder itself and no "*.*" is appended.
TEST_F(PathHelpers, PathExistsWithShiftJisNames) {
    if (!ShiftJisFileNames()) GTEST_SKIP() << "the ANSI code page is not Shift-JIS";
    TempFolder folder;
    const std::string kanji = "\x95\x5C";
    folder.MakeFolder(kanji);
    folder.WriteFile(kanji + "/f.txt", "f");
    folder.WriteFile("x" + kanji, "file");
    EXPECT_TRUE(PathExists(folder.Path(kanji)));
    EXPECT_TRUE(PathExists(folder.Path(kanji) + "\\"));
    EXPECT_TRUE(PathExists(folder.Path(kanji) + "\\f.txt"));
    EXPECT_FALSE(PathExists(folder.Path(kanji) + "\\g.txt"));
    EXPECT_TRUE(PathExists(folder.Path("x" + kanji)));
    EXPECT_FALSE(PathExists(folder.Path("y" + kanji)));
}

}  // namespace
}  // namespace duv
