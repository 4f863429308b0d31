#include <gtest/gtest.h>

#include <string>

#include "platform/Win32.h"
#include "support/TempFolder.h"

namespace duv {
namespace {

using test::TempFolder;

// The name of the first match of pattern, or "" when nothing matches.
std::string FirstMatch(const std::string& pattern, DWORD* error = nullptr) {
    WIN32_FIND_DATAA data;
    SetLastError(0);
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (error != nullptr) *error = GetLastError();
    if (search == INVALID_HANDLE_VALUE) return "";
    EXPECT_TRUE(FindClose(search));
    return data.cFileName;
}

TEST(FindFile, PatternsInAFolder) {
    TempFolder folder;
    folder.WriteFile("README", "r");
    folder.WriteFile("a.txt", "a");
    struct Case {
        const char* pattern;
        const char* match;  // "" when nothing matches
    };
    // Patterns with one possible match, where a plain glob and the Win32 rules
    // agree ("." and ".." match only the patterns that start with a star).
    const Case cases[] = {
        {"R*.*", "README"}, {"READ??", "README"}, {"READ?", ""},    {"*E", "README"},
        {"*.txt", "a.txt"}, {"?.txt", "a.txt"},   {"a.*", "a.txt"}, {"*.bin", ""},
        {"x*", ""},         {"README", "README"}, {"a", ""},        {"*.TXT", "a.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstMatch(folder.Path(c.pattern)), c.match) << c.pattern;
    }
}

TEST(FindFile, StarDotStarFindsSomethingInEveryFolder) {
    TempFolder folder;
    folder.MakeFolder("empty");
    EXPECT_NE(FirstMatch(folder.Path("empty\\*.*")), "");  // its "." entry
    EXPECT_NE(FirstMatch(folder.Path("empty\\*")), "");
    DWORD error = 0;
    EXPECT_EQ(FirstMatch(folder.Path("missing\\*.*"), &error), "");
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FirstMatch(folder.Path("empty\\*.txt"), &error), "");
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST(FindFile, ReportsAttributesAndSize) {
    TempFolder folder;
    folder.MakeFolder("sub");
    folder.WriteFile("five.bin", "12345");
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(folder.Path("five.bin").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);

    search = FindFirstFileA(folder.Path("sub").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(std::string(data.cFileName), "sub");
}

#ifndef _WIN32
// The rules inherited from 8.3 names, which this layer follows like Windows.
TEST(FindFile, DosRulesOfTheLayer) {
    TempFolder folder;
    folder.WriteFile("README", "r");
    folder.WriteFile("a.txt", "a");
    EXPECT_EQ(FirstMatch(folder.Path("README.*")), "README");
    EXPECT_EQ(FirstMatch(folder.Path("R*.")), "README");
    EXPECT_EQ(FirstMatch(folder.Path("a*.")), "");
    EXPECT_EQ(FirstMatch(folder.Path("a??????")), "");  // '?' does not match the '.'
    EXPECT_EQ(FirstMatch(folder.Path("a?.txt")), "a.txt");
}

// On disk the name holds the raw bytes 0x95 0x5C: the 0x5C is the second byte
// of a double-byte character, not a separator.
TEST(FindFile, ShiftJisNameWithBackslashByte) {
    TempFolder folder;
    const std::string name = "\x95\x5C.txt";
    folder.WriteFile(name, "x");
    EXPECT_EQ(FirstMatch(folder.Path(name)), name);
    EXPECT_EQ(FirstMatch(folder.Path("?.txt")), name);
    HANDLE file = CreateFileA(folder.Path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}
#endif

}  // namespace
}  // namespace duv
