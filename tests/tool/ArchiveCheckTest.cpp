// The parallel check an edit runs over the archive it wrote: the same
// failures, in table order, whatever the number of workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "session/ArchiveCheck.h"
#include "writer/GcaWriter.h"
#include "writer/PackedMembers.h"

namespace duv {
namespace {
namespace fs = std::filesystem;

// The same size and seed give the same bytes. The remainder by 10 covers the ten characters and
// leaves out the literal's terminating null.
std::vector<uint8_t> Text(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) bytes.push_back(uint8_t("abcdefgh \n"[random() % 10]));
    return bytes;
}

class ArchiveCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders.
        folder =
            fs::temp_directory_path() / ("gca-check-" + std::to_string(std::random_device()()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // 40 members of assorted sizes; members 3 and 27 damaged in their middle.
    fs::path Archive(const WriterOptions& options, bool damage) {
        std::vector<WriterMember> members(40);
        for (size_t i = 0; i < members.size(); ++i) {
            members[i].name = "m" + std::to_string(i);
            // Sizes run from 200 to at most 30199 bytes without following the index: member 3 gets
            // 23957, member 4 only 1876. The index as seed gives each member its own content.
            members[i].data = Text(200 + (i * 7919) % 30000, uint32_t(i));
        }
        // Each call writes to this one path, so an archive from an earlier call is gone once the
        // next is made.
        const fs::path path = folder / "a.gca";
        EXPECT_TRUE(GcaWriter(options).Write(path.string(), members, nullptr));
        if (!damage) return path;
        auto reader = std::make_unique<GcaArchive>();
        reader->SetPath(path.string());
        reader->SetUsePassphrase(1);
        reader->SetPassphrase(options.passphrase);
        EXPECT_EQ(reader->OpenArchive(), 1);
        // The positions are taken while the archive is open, and the reader is closed before the
        // file is changed under it.
        const auto packed = PackedMembersOf(*reader, path.string(), options.passphrase);
        reader->CloseArchive();
        // Opening for both input and output keeps the existing content; output alone would empty
        // the file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        for (size_t i : {3, 27}) {
            // Aiming at the middle of the packed bytes damages the member's data and leaves the
            // archive's table readable, so the archive still opens and the failure belongs to one
            // member.
            file.seekp(std::streamoff(packed[i].offset + packed[i].packedSize / 2));
            file.put('\x5A').put('\xA5').put('\x5A');
        }
        return path;
    }

    fs::path folder;
};

TEST_F(ArchiveCheckTest, FindsTheSameFailuresWithAnyNumberOfWorkers) {
    WriterOptions stored, encrypted;
    stored.compressData = false;
    encrypted.encryptData = encrypted.encipherHeader = true;
    encrypted.passphrase = "p";
    for (const WriterOptions& options : {WriterOptions(), stored, encrypted}) {
        const fs::path clean = Archive(options, false);
        // One worker gives the sequential result that the larger counts have to match.
        for (unsigned workers : {1u, 8u}) {
            const CheckResult result = CheckArchive(clean, options.passphrase, workers);
            EXPECT_TRUE(result.opened);
            EXPECT_TRUE(result.failures.empty());
        }
        const fs::path damaged = Archive(options, true);
        for (unsigned workers : {1u, 3u, 8u}) {
            SCOPED_TRACE(workers);
            const CheckResult result = CheckArchive(damaged, options.passphrase, workers);
            ASSERT_TRUE(result.opened);
            // Asserted, not just expected, because the lines below index both entries.
            ASSERT_EQ(result.failures.size(), 2u);
            // Sorted as text, "m27" would come before "m3", so this order shows that failures
            // follow the table, not the names or whichever worker finishes first.
            EXPECT_EQ(result.failures[0].name, "m3");
            EXPECT_EQ(result.failures[1].name, "m27");
        }
    }
    // A wrong passphrase has to show up as a failure to open, with its own message, and not as a
    // list of damaged members.
    const CheckResult wrong = CheckArchive(Archive(encrypted, false), "not it", 4);
    EXPECT_FALSE(wrong.opened);
    EXPECT_EQ(wrong.openError, "wrong passphrase");
}

}  // namespace
}  // namespace duv
