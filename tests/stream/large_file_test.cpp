// Files at and beyond the 32-bit limit, made sparse so they cost no disk space.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "stream/FileStream.h"
#include "support/TempFolder.h"

namespace duv {
namespace {

using test::TempFolder;

// 0xFFFFFFFF is also the failure value of the size call; with a last error of
// 0 it is the size.
TEST(LargeFile, SizeOfExactlyFourGibibytesMinusOne) {
    TempFolder folder;
    if (!folder.MakeSparseFile("big.bin", 0xFFFFFFFFu)) GTEST_SKIP() << "no sparse files here";
    FileStream stream;
    SetLastError(ERROR_ACCESS_DENIED);
    ASSERT_EQ(stream.OpenRead(folder.Path("big.bin")), 1);
    EXPECT_EQ(stream.GetSize(), 0xFFFFFFFFu);
    EXPECT_EQ(stream.Eof(), 0);
    EXPECT_EQ(stream.Seek(0xFFFFFFFFu), 1);  // a low half of all ones is a position too
    EXPECT_EQ(stream.Tell(), int64_t{0xFFFFFFFF});
    char byte = 1;
    EXPECT_EQ(stream.Read(&byte, 1), 0u);
    EXPECT_EQ(stream.Seek(0xFFFFFFFEu), 1);
    EXPECT_EQ(stream.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 0);
}

TEST(LargeFile, SeeksPastFourGibibytes) {
    TempFolder folder;
    constexpr uint64_t kSize = (uint64_t{6} << 30) + 1;
    if (!folder.MakeSparseFile("big.bin", kSize)) GTEST_SKIP() << "no sparse files here";
    constexpr uint64_t kMarks[] = {uint64_t{1} << 32, (uint64_t{5} << 30) + 7, kSize - 4};
    {
        FileStream writer;
        ASSERT_EQ(writer.Open(folder.Path("big.bin"), ModeWrite), 1);
        EXPECT_EQ(writer.GetSize(), kSize);
        for (uint64_t mark : kMarks) {
            ASSERT_EQ(writer.Seek(mark), 1);
            EXPECT_EQ(writer.Tell(), static_cast<int64_t>(mark));
            EXPECT_EQ(writer.WriteDword(static_cast<uint32_t>(mark ^ (mark >> 32))), 4u);
        }
    }
    FileStream reader;
    ASSERT_EQ(reader.OpenRead(folder.Path("big.bin")), 1);
    EXPECT_EQ(reader.GetSize(), kSize);
    for (uint64_t mark : kMarks) {
        ASSERT_EQ(reader.Seek(mark), 1);
        EXPECT_EQ(reader.ReadDword(), static_cast<uint32_t>(mark ^ (mark >> 32)));
        EXPECT_EQ(reader.Tell(), static_cast<int64_t>(mark + 4));
    }
    EXPECT_EQ(reader.Seek(uint64_t{1} << 32), 1);
    EXPECT_EQ(reader.Tell(), int64_t{1} << 32);
}

// A file of 4 GiB or more never loads: only the low 32 bits of its size are
// read, and the upper bits make the load fail.
TEST(LargeFile, LoadRefusesFourGibibytesAndMore) {
    TempFolder folder;
    if (!folder.MakeSparseFile("big.bin", (uint64_t{1} << 32) + 3))
        GTEST_SKIP() << "no sparse files";
    FileStream stream;
    EXPECT_EQ(stream.Load(folder.Path("big.bin")), 0);
    EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(stream.GetSize(), (uint64_t{1} << 32) + 3);
    stream.Unload();
    EXPECT_EQ(stream.GetData(), nullptr);
}

}  // namespace
}  // namespace duv
