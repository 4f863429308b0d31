// Writing archives to files: members read from files in pieces, and the
// temporary file that keeps a failed write from touching the final name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_test_support.h"

namespace duv::test {
namespace {

std::vector<WriterMember> SomeMembers() {
    return {Member("one.txt", TextBytes(10000, 31)), Member("two.bin", RandomBytes(3000, 32)),
            Member("", {})};
}

// Members given by path read the same bytes as members given in memory, for
// the spooled (direct) and the streamed (forwarded) layouts alike.
TEST(ArchiveFiles, MembersFromFilesMatchMembersFromMemory) {
    ScratchDir dir;
    auto inMemory = SomeMembers();
    std::vector<WriterMember> fromFiles;
    for (size_t i = 0; i < inMemory.size(); ++i) {
        const std::string source = dir.File("source" + std::to_string(i));
        WriteFile(source, inMemory[i].data);
        WriterMember m;
        m.name = inMemory[i].name;
        m.sourcePath = source;
        fromFiles.push_back(m);
    }
    for (ArchiveVariant v : {ArchiveVariant::Gca0, ArchiveVariant::Gca1, ArchiveVariant::Gca3}) {
        for (bool forward : {false, true}) {
            if (v == ArchiveVariant::Gca3 && !forward) continue;  // its data need the forward
            WriterOptions o;
            o.variant = v;
            o.forward = forward;
            o.blockSize = 1000;
            o.compressHeader = true;
            uint64_t lastDone = 0, lastTotal = 0;
            o.progress = [&](uint64_t done, uint64_t total) {
                EXPECT_GE(done, lastDone);
                lastDone = done;
                lastTotal = total;
            };
            const std::string path = dir.File("files.gca");
            std::string error;
            ASSERT_TRUE(GcaWriter(o).Write(path, fromFiles, &error)) << error;
            EXPECT_EQ(lastDone, 13000u);
            EXPECT_EQ(lastTotal, 13000u);
            o.progress = nullptr;
            EXPECT_TRUE(ReadFile(path) == GcaWriter(o).WriteToMemory(inMemory));
            ExpectMembers(ReadArchive(path), inMemory);
        }
    }
}

TEST(ArchiveFiles, MissingFolderFailsCleanly) {
    ScratchDir dir;
    const std::string path = (dir.root / "no" / "such" / "folder" / "a.gca").string();
    std::string error;
    EXPECT_FALSE(GcaWriter(WriterOptions{}).Write(path, SomeMembers(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(dir.Listing().empty());
}

// A write that fails half-way (here: the second member's source file is
// missing) leaves the archive already under the final name as it was and no
// temporary file behind; a write that succeeds replaces it.
TEST(ArchiveFiles, FailedWriteKeepsTheExistingArchive) {
    for (bool forward : {false, true}) {
        ScratchDir dir;
        const std::string path = dir.File("keep.gca");
        WriterOptions o;
        o.forward = forward;
        ASSERT_TRUE(GcaWriter(o).Write(path, SomeMembers(), nullptr));
        const std::vector<uint8_t> before = ReadFile(path);

        auto broken = SomeMembers();
        broken[1].sourcePath = dir.File("missing.bin");
        std::string error;
        EXPECT_FALSE(GcaWriter(o).Write(path, broken, &error));
        EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
        EXPECT_TRUE(ReadFile(path) == before);
        EXPECT_EQ(dir.Listing(), std::vector<std::string>{"keep.gca"});

        const std::vector<WriterMember> replacement = {Member("new", TextBytes(50, 33))};
        ASSERT_TRUE(GcaWriter(o).Write(path, replacement, nullptr));
        EXPECT_EQ(dir.Listing(), std::vector<std::string>{"keep.gca"});
        ExpectMembers(ReadArchive(path), replacement);
    }
}

// A source that is a folder cannot be read: a clean failure, not an archive
// with a truncated member.
TEST(ArchiveFiles, UnreadableSourceFails) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.root / "folder");
    WriterMember m;
    m.name = "x";
    m.sourcePath = (dir.root / "folder").string();
    std::string error;
    EXPECT_FALSE(GcaWriter(WriterOptions{}).Write(dir.File("u.gca"), {m}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(dir.Listing(), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace duv::test
