/*
 * Checks that a file written through AtomicFile shows up under its target name only after Commit,
 * and that MemberSink stops taking bytes at its member size. Each AtomicFileTest case works in a
 * randomly named folder of its own, made before the case and removed with its contents afterwards.
 * Leftover temporaries are found by counting that folder's entries, so their names need not be
 * known.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tool/AtomicFile.h"
#include "tool/MemberSink.h"

namespace duv {
namespace {
namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("gca-atomic-" + std::to_string(std::random_device()()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteText(const fs::path& p, const std::string& text) {
        // The unnamed stream closes at the end of the statement, so the bytes are on file before
        // the next step reads them.
        std::ofstream(p, std::ios::binary) << text;
    }
    size_t EntriesInFolder() {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    }

    fs::path folder;
};

TEST_F(AtomicFileTest, AppearsOnlyWhenCommitted) {
    fs::path target = folder / "member.bin";
    {
        AtomicFile file;
        std::string error;
        ASSERT_TRUE(file.Create(target, &error)) << error;
        EXPECT_EQ(file.Write("abc", 3), 3u);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(file.TemporaryPath().parent_path(), folder);
    }  // dropped without Commit
    EXPECT_EQ(EntriesInFolder(), 0u);

    AtomicFile file;
    std::string error;
    ASSERT_TRUE(file.Create(target, &error));
    file.Write("hello", 5);
    ASSERT_TRUE(file.Commit(false, &error)) << error;
    EXPECT_EQ(Read(target), "hello");
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(AtomicFileTest, KeepsOrReplacesAnExistingFile) {
    fs::path target = folder / "member.bin";
    for (bool replace : {false, true}) {
        WriteText(target, "old");
        AtomicFile file;
        std::string error;
        ASSERT_TRUE(file.Create(target, &error));
        file.Write("new", 3);
        // Commit must return the same value as replace: false keeps "old", true puts "new" in
        // place.
        EXPECT_EQ(file.Commit(replace, &error), replace);
        EXPECT_EQ(Read(target), replace ? "new" : "old");
        EXPECT_EQ(EntriesInFolder(), 1u) << "the temporary file is gone either way";
    }
}

TEST(MemberSinkTest, TakesNoByteBeyondTheMemberSize) {
    MemberSink sink(nullptr, 5);
    EXPECT_EQ(sink.Write("abc", 3), 3u);
    EXPECT_FALSE(sink.Overflowed());
    // Three of the five bytes are used up, so only 5 - 3 = 2 of these four fit, and the short
    // count comes with Overflowed() turning true.
    EXPECT_EQ(sink.Write("defg", 4), 2u);
    EXPECT_TRUE(sink.Overflowed());
    EXPECT_EQ(sink.Taken(), 5u);
}

}  // namespace
}  // namespace duv
