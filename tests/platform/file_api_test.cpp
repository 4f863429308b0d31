// The Win32 file calls as the stream library relies on them. On Windows these
// tests exercise the system itself, elsewhere the layer that stands in for it;
// both must keep the same contracts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Win32.h"
#include "support/TempFolder.h"

namespace duv {
namespace {

using test::TempFolder;

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

HANDLE OpenExisting(const std::string& path, DWORD access = GENERIC_READ) {
    return Open(path, access, FILE_SHARE_READ, OPEN_EXISTING);
}

// The 64-bit position after a move, or -1 with last error when it failed.
int64_t Move(HANDLE file, int64_t distance, DWORD method, DWORD* lastError = nullptr) {
    LONG high = static_cast<LONG>(distance >> 32);
    SetLastError(12345);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(distance), &high, method);
    const DWORD error = GetLastError();
    if (lastError != nullptr) *lastError = error;
    if (low == INVALID_SET_FILE_POINTER && error != NO_ERROR) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

TEST(FileApi, OpenFailuresCarryTheirErrorCodes) {
    TempFolder folder;
    folder.MakeFolder("sub");
    struct Case {
        std::string path;
        DWORD error;
    };
    const Case cases[] = {
        {folder.Path("missing.bin"), ERROR_FILE_NOT_FOUND},
        {folder.Path("nofolder\\missing.bin"), ERROR_PATH_NOT_FOUND},
        {folder.Path("sub"), ERROR_ACCESS_DENIED},  // a folder is not a file
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(OpenExisting(c.path), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST(FileApi, CreationDispositions) {
    TempFolder folder;
    const std::string path = folder.Path("f.bin");

    HANDLE file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), NO_ERROR);  // the file was new
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    ASSERT_TRUE(CloseHandle(file));

    EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    // Writing an existing file from its start does not truncate it.
    file = Open(path, GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteFile(file, "J", 1, &written, nullptr));
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_EQ(folder.ReadFile("f.bin"), "Jello");

    // CREATE_ALWAYS truncates and says that the file was there.
    file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 0u);
    EXPECT_EQ(high, 0u);
    ASSERT_TRUE(CloseHandle(file));
}

TEST(FileApi, ReadsWithinTheAccessGranted) {
    TempFolder folder;
    folder.WriteFile("f.bin", "abcdef");
    HANDLE file = OpenExisting(folder.Path("f.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD done = 99;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "abcdef");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));  // at the end
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(WriteFile(file, "x", 1, &done, nullptr));  // opened for reading only
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(file));
}

TEST(FileApi, FilePointerMovesAndRefusesNegativePositions) {
    TempFolder folder;
    folder.WriteFile("f.bin", "0123456789");
    HANDLE file = OpenExisting(folder.Path("f.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    EXPECT_EQ(Move(file, 4, FILE_BEGIN), 4);
    EXPECT_EQ(Move(file, 2, FILE_CURRENT), 6);
    EXPECT_EQ(Move(file, -1, FILE_END), 9);
    EXPECT_EQ(Move(file, 100, FILE_BEGIN), 100);  // beyond the end is a valid position

    EXPECT_EQ(Move(file, 3, FILE_BEGIN), 3);
    DWORD error = 0;
    EXPECT_EQ(Move(file, -4, FILE_CURRENT, &error), -1);
    EXPECT_EQ(error, ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(Move(file, 0, FILE_CURRENT), 3);  // a failed move leaves the pointer

    // Without a high part the distance is a signed 32-bit value.
    SetLastError(0);
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 7, nullptr, FILE_BEGIN), 7u);
    ASSERT_TRUE(CloseHandle(file));
}

// A size or position whose low half is 0xFFFFFFFF is not an error: the calls
// clear the last error so that the caller can tell.
TEST(FileApi, LowHalfOfAllOnesIsAValidSizeAndPosition) {
    TempFolder folder;
    if (!folder.MakeSparseFile("big.bin", 0xFFFFFFFFu)) GTEST_SKIP() << "no sparse files here";
    HANDLE file = OpenExisting(folder.Path("big.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 99;
    SetLastError(12345);
    EXPECT_EQ(GetFileSize(file, &high), 0xFFFFFFFFu);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(GetLastError(), NO_ERROR);

    DWORD error = 12345;
    EXPECT_EQ(Move(file, 0xFFFFFFFF, FILE_BEGIN, &error), 0xFFFFFFFF);
    EXPECT_EQ(error, NO_ERROR);
    ASSERT_TRUE(CloseHandle(file));
}

TEST(FileApi, PositionsPastFourGibibytes) {
    TempFolder folder;
    constexpr uint64_t kSize = (uint64_t{5} << 30) + 3;
    if (!folder.MakeSparseFile("big.bin", kSize)) GTEST_SKIP() << "no sparse files here";
    HANDLE file = Open(folder.Path("big.bin"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file, &high), static_cast<DWORD>(kSize));
    EXPECT_EQ(high, 1u);

    constexpr int64_t kMark = (int64_t{4} << 30) + 17;
    ASSERT_EQ(Move(file, kMark, FILE_BEGIN), kMark);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "mark", 4, &done, nullptr));
    EXPECT_EQ(Move(file, 0, FILE_CURRENT), kMark + 4);
    EXPECT_EQ(Move(file, -static_cast<int64_t>(kSize) + kMark, FILE_END), kMark);
    char buffer[4] = {};
    ASSERT_TRUE(ReadFile(file, buffer, 4, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "mark");
    ASSERT_TRUE(CloseHandle(file));
}

// Share modes are honoured between handles: each open must allow the access
// of every other, and its access must be allowed by every other's share mode.
TEST(FileApi, ShareModesBetweenHandles) {
    TempFolder folder;
    folder.WriteFile("f.bin", "x");
    const std::string path = folder.Path("f.bin");
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
    constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW;
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const Case cases[] = {
        {R, SR, R, SR, true},   // two readers
        {R, SR, W, SR, false},  // the reader does not share writing
        {R, SR, RW, SRW, false},
        {W, SR, R, SR, false},  // the second does not share the first's
                                // writing
        {W, SR, R, SRW, true},
        {RW, SRW, RW, SRW, true},
        {R, 0, R, SR, false},  // exclusive
        {0, 0, R, SR, true},   // an open without access takes no part in sharing
        {R, SR, 0, 0, true},
    };
    for (const Case& c : cases) {
        HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        SetLastError(0);
        HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
            << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
            << c.secondShare;
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        CloseHandle(first);
    }
    // Once the conflicting handle is closed the file opens again.
    HANDLE reader = OpenExisting(path);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(path, W, SR, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(folder.ReadFile("f.bin"), "x");  // the refused open truncated nothing
    CloseHandle(reader);
    HANDLE writer = Open(path, W, SR, CREATE_ALWAYS);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
}

TEST(FileApi, BackslashesSeparateFolders) {
    TempFolder folder;
    folder.MakeFolder("a/b");
    folder.WriteFile("a/b/c.txt", "deep");
    HANDLE file = OpenExisting(folder.Path("a") + "\\b\\c.txt");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "deep");
    CloseHandle(file);
}

TEST(FileApi, ClosingTwiceFails) {
    TempFolder folder;
    folder.WriteFile("f.bin", "x");
    HANDLE file = OpenExisting(folder.Path("f.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

#ifndef _WIN32
// Handles that were never issued are refused without being dereferenced.
TEST(FileApi, BogusHandlesAreRefused) {
    int notAHandle = 0;
    const HANDLE bogus[] = {INVALID_HANDLE_VALUE, nullptr, &notAHandle,
                            reinterpret_cast<HANDLE>(uintptr_t{0x10})};
    for (HANDLE h : bogus) {
        char buffer[4];
        DWORD done = 99;
        SetLastError(0);
        EXPECT_FALSE(ReadFile(h, buffer, 4, &done, nullptr));
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(WriteFile(h, buffer, 4, &done, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_FALSE(FindClose(h));
    }
}

TEST(FileApi, FileAndSearchHandlesAreNotInterchangeable) {
    TempFolder folder;
    folder.WriteFile("f.bin", "x");
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(folder.Path("f.bin").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    HANDLE file = OpenExisting(folder.Path("f.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[1];
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(search, buffer, 1, &done, nullptr));
    EXPECT_FALSE(CloseHandle(search));
    EXPECT_FALSE(FindClose(file));
    EXPECT_TRUE(FindClose(search));
    EXPECT_TRUE(CloseHandle(file));
}
#endif

}  // namespace
}  // namespace duv
