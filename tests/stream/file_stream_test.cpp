/*
 * Checks a file-backed stream against real files in temporary folders, comparing what it returns
 * with what is on disk. Path, handle, size, end flag and loaded data change separately: a failed
 * open keeps the path, Close keeps path and size, and Unload drops data and size. Open handles
 * also affect one another, since a reader keeps writers out, so the order of closing and opening
 * matters in several tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "stream/FileStream.h"
#include "support/TempFolder.h"

namespace duv {
namespace {

using test::TempFolder;

// Cuts the string to the count Read returns, so comparing with a literal checks length and content
// at once, and an empty result means that nothing was read.
std::string ReadAll(FileStream& stream, uint32_t count) {
    std::string s(count, '\0');
    s.resize(stream.Read(s.data(), count));
    return s;
}

TEST(FileStream, NewStream) {
    FileStream stream;
    EXPECT_EQ(stream.Eof(), 1);
    EXPECT_EQ(stream.GetPath(), "");
    EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.Reopen(ModeRead), 0);  // never opened: no path to reopen
    EXPECT_EQ(stream.GetSize(), 0u);
    // Without a handle the position is -1, which keeps it apart from position 0 of an open file.
    EXPECT_EQ(stream.Tell(), -1);
    char byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0u);
    EXPECT_EQ(stream.Write(&byte, 1), 0u);
    // Closing a stream that holds nothing counts as success, and so does closing it again.
    EXPECT_EQ(stream.Close(), 1);
    EXPECT_EQ(stream.Close(), 1);
}

TEST(FileStream, OpenFailuresKeepThePath) {
    TempFolder folder;
    folder.WriteFile("f.bin", "abc");
    for (int32_t mode : {-1, 5, 100}) {
        FileStream stream;
        const std::string path = folder.Path("new" + std::to_string(mode) + ".bin");
        EXPECT_EQ(stream.Open(path, mode), 0) << mode;
        EXPECT_EQ(stream.GetPath(), path);
        EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
        // A refused mode must leave no trace on disk, so it has to be turned down before a file is
        // created.
        EXPECT_FALSE(std::filesystem::exists(folder.Native("new" + std::to_string(mode) + ".bin")));
    }
    FileStream stream;
    ASSERT_EQ(stream.OpenRead(folder.Path("f.bin")), 1);
    EXPECT_EQ(stream.Open(folder.Path("other.bin"), 5), 0);
    EXPECT_NE(stream.GetHandle(), INVALID_HANDLE_VALUE);  // a bad mode leaves the handle

    FileStream missing;
    EXPECT_EQ(missing.OpenRead(folder.Path("missing.bin")), 0);
    EXPECT_EQ(missing.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(missing.GetPath(), folder.Path("missing.bin"));
}

TEST(FileStream, EmptyFileKeepsTheEndFlag) {
    TempFolder folder;
    folder.WriteFile("empty.bin", "");
    FileStream stream;
    ASSERT_EQ(stream.OpenRead(folder.Path("empty.bin")), 1);
    EXPECT_EQ(stream.GetSize(), 0u);
    // The flag starts at 1 in a new stream. Opening a file with content clears it, as the next
    // test shows, but an empty file leaves it set.
    EXPECT_EQ(stream.Eof(), 1);
}

TEST(FileStream, EndFlagAcrossReadsAndSeeks) {
    TempFolder folder;
    folder.WriteFile("f.bin", "0123456789");
    FileStream stream;
    ASSERT_EQ(stream.OpenRead(folder.Path("f.bin")), 1);
    EXPECT_EQ(stream.Eof(), 0);
    EXPECT_EQ(stream.GetSize(), 10u);
    EXPECT_EQ(ReadAll(stream, 4), "0123");
    // Ten bytes are asked for and six are left. Only the later read that returns nothing sets the
    // flag, so a loop on Eof must expect one empty read at the end. MemoryStream differs: there, a
    // read that reaches the end sets it at once.
    EXPECT_EQ(ReadAll(stream, 10), "456789");  // short, but not yet nothing
    EXPECT_EQ(stream.Eof(), 0);
    EXPECT_EQ(ReadAll(stream, 1), "");
    EXPECT_EQ(stream.Eof(), 1);
    EXPECT_EQ(stream.Seek(0), 1);
    EXPECT_EQ(stream.Eof(), 1);  // a seek back does not clear it
    // The flag was still 1 before this read, yet three bytes arrive: a set flag after a seek does
    // not mean that there is nothing to read.
    EXPECT_EQ(ReadAll(stream, 3), "012");
    EXPECT_EQ(stream.Tell(), 3);

    EXPECT_EQ(stream.Seek(1000), 1);  // beyond the end is accepted
    EXPECT_EQ(stream.Tell(), 1000);
    EXPECT_EQ(ReadAll(stream, 1), "");
    // 2^63 does not fit a signed 64-bit position and turns negative. The refused seek leaves the
    // position at 1000.
    EXPECT_EQ(stream.Seek(uint64_t{1} << 63), 0);  // a negative file position
    EXPECT_EQ(stream.Tell(), 1000);
}

TEST(FileStream, TypedOperationsWorkOnFiles) {
    TempFolder folder;
    {
        // The inner scope ends the writer's life before the file is read back and opened again.
        FileStream out;
        ASSERT_EQ(out.Open(folder.Path("t.bin"), ModeCreate), 1);
        EXPECT_EQ(out.WriteDword(0x01020304u), 4u);
        out.WriteShortString("name");
    }
    // The dword is stored low byte first, then a two-byte length of 4, then the name without a
    // terminator: 4 + 2 + 4 = 10 bytes. The explicit 10 is needed because the literal contains a
    // zero byte, where a plain string would stop after five bytes.
    EXPECT_EQ(folder.ReadFile("t.bin"), std::string("\x04\x03\x02\x01\x04\x00name", 10));
    FileStream in;
    ASSERT_EQ(in.OpenRead(folder.Path("t.bin")), 1);
    EXPECT_EQ(in.ReadDword(), 0x01020304u);
    EXPECT_EQ(in.ReadShortString(), "name");
    // At the end ReadByte gives 0, the same as a real zero byte; the flag tells the two apart.
    EXPECT_EQ(in.ReadByte(), 0);
    EXPECT_EQ(in.Eof(), 1);
}

// A stream that may be written measures its size on every call; a stream
// opened for reading keeps the size of the moment it was opened.
TEST(FileStream, SizeWhileWritingAndWhileReading) {
    TempFolder folder;
    FileStream writer;
    ASSERT_EQ(writer.Open(folder.Path("grow.bin"), ModeCreate), 1);
    EXPECT_EQ(writer.GetSize(), 0u);
    EXPECT_EQ(writer.Write("abcde", 5), 5u);
    EXPECT_EQ(writer.GetSize(), 5u);
    writer.Close();

    FileStream reader;
    ASSERT_EQ(reader.OpenRead(folder.Path("grow.bin")), 1);
    EXPECT_EQ(reader.GetSize(), 5u);
    FileStream appender;
    ASSERT_EQ(appender.Open(folder.Path("grow.bin"), ModeWrite), 0);  // reader shares no writing
    reader.Close();
    ASSERT_EQ(appender.Open(folder.Path("grow.bin"), ModeWrite), 1);
    // ModeWrite neither empties the file nor starts at its end. Without this seek "fgh" would
    // overwrite "abc" and the size would stay 5 instead of becoming 8.
    ASSERT_EQ(appender.Seek(5), 1);
    EXPECT_EQ(appender.Write("fgh", 3), 3u);
    EXPECT_EQ(appender.GetSize(), 8u);
    appender.Close();
    EXPECT_EQ(reader.GetSize(), 5u);  // still the size seen at Open
}

// What one open mode must allow, checked first on a missing file and then on one of ten bytes.
struct ModeCase {
    int32_t mode;
    bool opensMissingFile;
    bool truncates;
    bool canRead;
    bool canWrite;
};

TEST(FileStream, TheFiveModes) {
    const ModeCase cases[] = {
        {ModeRead, false, false, true, false},         {ModeWrite, false, false, false, true},
        {ModeReadWrite, false, false, true, true},     {ModeCreate, true, true, false, true},
        {ModeCreateReadWrite, true, true, true, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh folder for each mode, because the creating modes leave missing.bin behind.
        TempFolder folder;
        FileStream missing;
        EXPECT_EQ(missing.Open(folder.Path("missing.bin"), c.mode), c.opensMissingFile ? 1 : 0);
        missing.Close();

        folder.WriteFile("f.bin", "0123456789");
        FileStream stream;
        ASSERT_EQ(stream.Open(folder.Path("f.bin"), c.mode), 1);
        EXPECT_EQ(stream.GetSize(), c.truncates ? 0u : 10u);
        EXPECT_EQ(stream.Write("AB", 2), c.canWrite ? 2u : 0u);
        // The write may have moved the position to 2. Going back to 0 gives a readable mode two
        // bytes even in a truncated file, which then holds just "AB".
        ASSERT_EQ(stream.Seek(0), 1);
        char buffer[4] = {};
        EXPECT_EQ(stream.Read(buffer, 2) == 2, c.canRead);
        stream.Close();
        // Without truncation the two bytes replace "01" in place and the other eight stay. A
        // read-only stream must leave all ten unchanged.
        const std::string expected =
            c.truncates ? "AB" : (c.canWrite ? "AB23456789" : "0123456789");
        EXPECT_EQ(folder.ReadFile("f.bin"), expected);
    }
}

TEST(FileStream, ReopenInAnotherMode) {
    TempFolder folder;
    FileStream stream;
    ASSERT_EQ(stream.Open(folder.Path("r.bin"), ModeCreate), 1);
    EXPECT_EQ(stream.Write("data", 4), 4u);
    // The open handle is closed first: it would otherwise lock the file
    // against the new open and be lost.
    ASSERT_EQ(stream.Reopen(ModeRead), 1);
    EXPECT_EQ(stream.GetSize(), 4u);
    EXPECT_EQ(ReadAll(stream, 8), "data");
    EXPECT_EQ(stream.GetPath(), folder.Path("r.bin"));
    stream.Close();
    FileStream other;
    EXPECT_EQ(other.Open(folder.Path("r.bin"), ModeWrite), 1);  // nothing left open
}

TEST(FileStream, CloseAndUnloadKeepTheRest) {
    TempFolder folder;
    folder.WriteFile("f.bin", "abc");
    FileStream stream;
    ASSERT_EQ(stream.OpenRead(folder.Path("f.bin")), 1);
    EXPECT_EQ(stream.Close(), 1);
    EXPECT_EQ(stream.Close(), 1);
    EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(stream.GetSize(), 3u);
    EXPECT_EQ(stream.GetPath(), folder.Path("f.bin"));

    ASSERT_EQ(stream.OpenRead(folder.Path("f.bin")), 1);
    // Unlike Close above, which kept the size of 3, Unload also resets the size to 0.
    stream.Unload();  // nothing loaded: closes the handle only
    EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.GetSize(), 0u);
    FileStream writer;
    // A reader still holding the file would make this open fail, so its success shows that the
    // handle was really released and not just forgotten.
    EXPECT_EQ(writer.Open(folder.Path("f.bin"), ModeWrite), 1);  // really closed
}

TEST(FileStream, LoadReadsTheWholeFile) {
    TempFolder folder;
    // The explicit length carries the zero byte into the file; the load must not stop at it.
    folder.WriteFile("f.bin", std::string("ab\0cd", 5));
    folder.WriteFile("empty.bin", "");
    FileStream stream;
    ASSERT_EQ(stream.Load(folder.Path("f.bin")), 1);
    EXPECT_EQ(stream.GetSize(), 5u);
    ASSERT_NE(stream.GetData(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), 5),
              std::string("ab\0cd", 5));
    EXPECT_NE(stream.GetHandle(), INVALID_HANDLE_VALUE);  // open, pointer at the end
    EXPECT_EQ(stream.Tell(), 5);
    stream.Unload();
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(stream.GetSize(), 0u);

    FileStream empty;
    ASSERT_EQ(empty.Load(folder.Path("empty.bin")), 1);
    EXPECT_EQ(empty.GetSize(), 0u);
    // An empty file still gives a data pointer, so null means that nothing is loaded, not that the
    // file had no bytes.
    EXPECT_NE(empty.GetData(), nullptr);

    FileStream missing;  // no file and no archive beside it
    EXPECT_EQ(missing.Load(folder.Path("missing.bin")), 0);
    EXPECT_EQ(missing.GetData(), nullptr);
}

TEST(FileStream, BackslashPathsAndShiftJisNames) {
    TempFolder folder;
    folder.MakeFolder("a/b");
    folder.WriteFile("a/b/c.txt", "deep");
    FileStream stream;
    ASSERT_EQ(stream.OpenRead(folder.Path("a") + "\\b\\c.txt"), 1);
    EXPECT_EQ(ReadAll(stream, 8), "deep");
#ifndef _WIN32
    // 0x5C is also the backslash. Turning separators byte by byte would split this name in two, so
    // the conversion has to step over whole Shift-JIS characters.
    const std::string name = "\x95\x5C";  // a character whose second byte is 0x5C
    folder.WriteFile(name, "kanji");
    FileStream kanji;
    ASSERT_EQ(kanji.OpenRead(folder.Path(name)), 1);
    EXPECT_EQ(ReadAll(kanji, 8), "kanji");
#endif
}

}  // namespace
}  // namespace duv
