// The rewrite behind the edits, called as the Python module calls it: no
// prompt, no message; the outcome comes back as a value and the members that
// stop it through the callback, while the old archive stays byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "session/ArchiveRewrite.h"
#include "writer/GcaWriter.h"
#include "writer/PackedMembers.h"

namespace duv {
namespace {
namespace fs = std::filesystem;

// Reads in binary mode so that the comparisons see the exact bytes on every platform; a file that
// does not open gives an empty string.
std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class ArchiveRewriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random suffix keeps test processes running at the same time out of each other's
        // folders.
        folder =
            fs::temp_directory_path() / ("gca-rewrite-" + std::to_string(std::random_device()()));
        fs::create_directories(folder);
        archive = folder / "a.gca";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Makes members a, b and c of 20000 bytes each. The fixed seed gives the same bytes on every
    // call, and % 5 picks one of the five characters, never the literal's closing zero.
    void Write(bool solid) {
        WriterOptions options;
        options.variant = solid ? ArchiveVariant::Gca1 : ArchiveVariant::Gca0;
        std::vector<WriterMember> members(3);
        std::mt19937 random(4357);
        for (size_t i = 0; i < members.size(); ++i) {
            members[i].name = std::string(1, char('a' + i));
            for (int n = 0; n < 20000; ++n)
                members[i].data.push_back(uint8_t("xyz \n"[random() % 5]));
        }
        ASSERT_TRUE(GcaWriter(options).Write(archive.string(), members, nullptr));
    }

    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns one.
    std::unique_ptr<GcaArchive> Open() {
        auto reader = std::make_unique<GcaArchive>();
        reader->SetPath(archive.string());
        EXPECT_EQ(reader->OpenArchive(), 1);
        return reader;
    }

    // Rewrites the archive as its members plus a new one, noting failures.
    // dropFirst: without the first member, so that a solid archive's members
    // are decoded and coded again rather than their blocks copied.
    RewriteResult Rewrite(GcaArchive& reader,
                          std::function<bool(int32_t, Stream*, std::string*)> decode = nullptr,
                          bool dropFirst = false) {
        std::vector<RewriteMember> members;
        for (int32_t i = dropFirst ? 1 : 0; i < reader.GetEntryCount(); ++i) {
            RewriteMember& kept = members.emplace_back();
            // The index stays that of the old archive, also with dropFirst: b is then the first
            // member of the list but keeps index 1.
            kept.index = i;
            kept.name = reader.GetEntryName(i);
        }
        RewriteMember& added = members.emplace_back();
        added.name = "d";
        added.data = {'n', 'e', 'w'};
        RewriteSettings settings;
        settings.path = archive.string();
        // Joins name and reason as "b: refused", the form that the expected failures in the damage
        // cases are written in.
        settings.memberFailure = [this](const ByteString& name, const std::string& text) {
            failures.push_back(name + ": " + text);
        };
        settings.decode = std::move(decode);
        return RewriteArchive(reader, members, settings);
    }

    std::vector<std::string> Left() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder, archive;
    std::vector<std::string> failures;
};

TEST_F(ArchiveRewriteTest, WritesAndKeepsThePackedBytes) {
    Write(false);
    auto reader = Open();
    // Taken before the rewrite, which replaces the file at this same path.
    const auto before = PackedMembersOf(*reader, archive.string(), {});
    const std::string old = Contents(archive);
    const RewriteResult result = Rewrite(*reader);
    ASSERT_EQ(result.outcome, RewriteOutcome::Written) << result.error;
    EXPECT_TRUE(failures.empty());
    // A fresh reader, since the first one was opened on the old archive.
    auto edited = Open();
    ASSERT_EQ(edited->GetEntryCount(), 4);
    const auto after = PackedMembersOf(*edited, archive.string(), {});
    const std::string now = Contents(archive);
    // Runs over the three old members only, d being last in the new archive. Each side is cut at
    // its own offset, as a member may have moved while its packed bytes stayed the same.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(now.substr(size_t(after[i].offset), size_t(after[i].packedSize)),
                  old.substr(size_t(before[i].offset), size_t(before[i].packedSize)));
}

// Each way a member that stays can stop the rewrite, and the member named.
TEST_F(ArchiveRewriteTest, ADamagedMemberStopsItAndNamesTheMember) {
    struct Case {
        const char* what;
        bool solid;
        bool truncate;  // else one byte of member b flipped (of the data area when solid)
        bool flip;
        RewriteOutcome outcome;
        // How the first reported failure must begin.
        const char* failure;
    };
    const Case cases[] = {
        {"flipped byte, found by the check", false, false, true, RewriteOutcome::CheckFailed,
         "b: "},
        {"truncated, found by the framing", false, true, false, RewriteOutcome::Damaged,
         "c: damaged data"},
        {"solid member that does not decode", true, false, false, RewriteOutcome::Damaged,
         "b: refused"},
        {"flipped byte in a copied solid block, found by the check", true, false, true,
         RewriteOutcome::CheckFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture lives through all the cases, so failures of the one before would otherwise
        // still be first in the list.
        failures.clear();
        Write(c.solid);
        std::string bytes = Contents(archive);
        if (c.truncate) {
            // Ten bytes off the end reach only into c, the last member, so c is the one to be
            // named.
            bytes.resize(bytes.size() - 10);
        } else if (c.flip && !c.solid) {
            auto reader = Open();
            const auto packed = PackedMembersOf(*reader, archive.string(), {});
            // The middle of b's packed bytes; XOR with a nonzero value is sure to change the byte.
            bytes[size_t(packed[1].offset + packed[1].packedSize / 2)] ^= 0x55;
        } else if (c.flip) {
            auto reader = Open();
            const size_t start = reader->GetDataAreaStart();
            // Halfway through the data area, so the header stays whole: a start of 100 in a file
            // of 1100 bytes would give offset 600.
            bytes[start + (bytes.size() - start) / 2] ^= 0x55;
        }
        {
            // With the reader closed: Windows refuses to truncate a file held open.
            std::ofstream out(archive, std::ios::binary | std::ios::trunc);
            out << bytes;
            ASSERT_TRUE(out.good());
        }
        const std::string old = Contents(archive);
        auto reader = Open();
        const RewriteResult result = Rewrite(
            *reader,
            [](int32_t index, Stream*, std::string* why) {
                *why = "refused";
                // Refuses index 1 alone, which is b.
                return index != 1;
            },
            c.solid && !c.flip);
        EXPECT_EQ(result.outcome, c.outcome) << result.error;
        EXPECT_FALSE(result.error.empty());
        // ASSERT, since the next line reads failures[0].
        ASSERT_FALSE(failures.empty());
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(failures[0].rfind(c.failure, 0), 0u) << failures[0];
        // Compared with the damaged bytes, not with what Write made.
        EXPECT_EQ(Contents(archive), old);
        EXPECT_EQ(Left(), std::vector<std::string>{"a.gca"});
    }
}

}  // namespace
}  // namespace duv
