// FileStream::Load of a path whose file does not exist: the member of the
// same name in a sibling ".dat" or ".gca" archive named after one of the
// path's folders. Paths use backslashes on every platform, relative to the
// working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/ArchiveBackedLoad.h"
#include "plugin/ArchiveFiles.h"
#include "stream/FileStream.h"

namespace duv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Member;

// Everything lives below this folder of the working folder.
const char kRoot[] = "archive-backed-load";

fs::path Place(const std::string& relative) {
    return fs::path(kRoot) / relative;
}

class ArchiveBackedLoadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        RegisterArchiveBackedLoad();
        std::error_code ignored;
        fs::remove_all(kRoot, ignored);
        // A\B.dat and A\B.gca both hold B\x; A\B.dat lacks B\y, which A.gca
        // holds as A\B\y; A.gca also holds A\C\D\z, two folders up.
        test::WriteArchive(Place("A/B.dat"), {Member("B\\x", "from B.dat")});
        test::WriteArchive(Place("A/B.gca"), {Member("B\\x", "from B.gca")});
        test::WriteArchive(Place("A.gca"), {Member("A\\B\\y", "from A.gca"),
                                            Member("A\\C\\D\\z", "two levels up")});
        WriterOptions sealed;
        sealed.encipherHeader = true;
        test::WriteArchive(Place("Sealed.gca"), {Member("Sealed\\m", "hidden")}, sealed);
        WriterOptions solid;
        solid.variant = ArchiveVariant::Gca1;
        test::WriteArchive(Place("Solid.gca"), {Member("Solid\\m", "solid bytes")}, solid);
        test::WriteFileBytes(Place("Huge.gca"),
                             test::ClaimedSizeArchive("Huge\\m", (uint64_t{1} << 32) + 3));
        test::WriteFileBytes(Place("empty.bin"), {});
#if !defined(_WIN32)
        // A folder named by one Shift-JIS character whose second byte is 0x5C
        // (the system's code page here takes the bytes as they are).
        test::WriteArchive(Place("\x95\x5C.dat"), {Member("\x95\x5C\\x", "sjis folder")});
#endif
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(kRoot, ignored);
    }

    static std::string Path(const std::string& relative) {
        return std::string(kRoot) + "\\" + relative;
    }
    static std::string Loaded(FileStream& stream) {
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
};

TEST_F(ArchiveBackedLoadTest, FindsTheFirstExistingCandidate) {
    struct Case {
        const char* path;
        const char* bytes;
    } cases[] = {
        {"A\\B\\x", "from B.dat"},        // .dat before .gca
        {"A\\C\\D\\z", "two levels up"},  // A\C\D.*, A\C.* do not exist
#if !defined(_WIN32)
        {"\x95\x5C\\x", "sjis folder"},  // the 0x5C inside the character separates nothing
#endif
    };
    for (const Case& c : cases) {
        FileStream stream;
        ASSERT_TRUE(stream.Load(Path(c.path))) << c.path;
        EXPECT_EQ(Loaded(stream), c.bytes) << c.path;
        EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE) << "the stream is closed";
    }
}

TEST_F(ArchiveBackedLoadTest, RefusesWhatTheTemporaryReaderCannotDeliver) {
    const char* paths[] = {
        "A\\B\\y",    // A\B.dat exists and is final, though A.gca holds A\B\y
        "A\\B\\X",    // names compare byte for byte
        "Sealed\\m",  // enciphered header and no passphrase
        "Solid\\m",   // solid member: the index is refused
        "Nowhere\\m",
    };
    for (const char* path : paths) {
        FileStream stream;
        EXPECT_FALSE(stream.Load(Path(path))) << path;
    }
}

TEST_F(ArchiveBackedLoadTest, PathWithoutBackslashIsNotLookedUp) {
    FileStream stream;
    EXPECT_FALSE(stream.LoadFromArchive("no-such-file"));
    EXPECT_EQ(stream.GetData(), nullptr);
}

TEST_F(ArchiveBackedLoadTest, MemberOfFourGibibytesKeepsItsFullSize) {
    FileStream stream;
    EXPECT_FALSE(stream.Load(Path("Huge\\m")));
    EXPECT_EQ(stream.GetSize(), (uint64_t{1} << 32) + 3);
    stream.Unload();
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(stream.GetData(), nullptr);
}

TEST_F(ArchiveBackedLoadTest, EmptyFileLoadsAsZeroBytes) {
    FileStream stream;
    ASSERT_TRUE(stream.Load(Path("empty.bin")));
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_NE(stream.GetData(), nullptr);
}

}  // namespace
}  // namespace duv
