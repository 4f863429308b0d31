/*
 * Exercises writing output through a temporary file that takes its final name only on commit,
 * inside a folder held open by a SafeFolder. The fixture opens a randomly named folder under the
 * system's temporary directory, and the tests create files in it or in folders opened below it.
 * Counting directory entries shows whether a temporary was left behind, on success as well as on
 * refusal. Refusals are checked through the errno value in OutputError, which is looked at only
 * after a call has returned false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "output/AtomicFile.h"
#include "output/CleanupRegistry.h"
#include "output/SafeFolder.h"

namespace duv {
namespace {
namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = fs::temp_directory_path() / ("duv-output-" + std::to_string(std::random_device()()));
        OutputError error;
        ASSERT_TRUE(SafeFolder::Open(path, true, &folder, &error)) << error.text;
    }
    void TearDown() override {
        // Assigning an empty SafeFolder lets go of the opened folder first, since Windows can
        // refuse to remove a directory that is still held open.
        folder = SafeFolder();
        fs::remove_all(path);
    }

    // Binary mode keeps Windows from translating line ends. A file that cannot be opened reads as
    // an empty string.
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts direct children only; the iterator skips "." and "..", so an empty folder gives 0 and
    // a leftover temporary shows up as an extra entry.
    size_t Entries() { return size_t(std::distance(fs::directory_iterator(path), {})); }

    fs::path path;
    SafeFolder folder;
};

TEST_F(AtomicFileTest, AppearsOnlyWhenCommittedAndKeepsOrReplacesAsAsked) {
    const NativeName name = fs::path("member.bin").native();
    OutputError error;
    {
        AtomicFile file;
        ASSERT_TRUE(file.Create(folder, name, &error)) << error.text;
        EXPECT_TRUE(file.Write("abc", 3, &error));
        EXPECT_FALSE(fs::exists(path / "member.bin"));
        EXPECT_EQ(Entries(), 1u) << "the temporary, beside its final name";
    }  // dropped without Commit
    EXPECT_EQ(Entries(), 0u);

    // The first round commits to a free name, the second finds it taken and must fail with EEXIST,
    // and the third replaces it, so the content goes from OLD to NEW.
    for (bool replace : {false, false, true}) {
        AtomicFile file;
        ASSERT_TRUE(file.Create(folder, name, &error));
        // Big enough to pass the buffer, then patched and read back.
        std::string bytes(300000, 'x');
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size(), &error));
        ASSERT_TRUE(file.Write("tail", 4, &error));
        ASSERT_TRUE(file.WriteAt(0, replace ? "NEW" : "OLD", 3, &error));
        char back[4] = {};
        // The 300000 x bytes fill offsets 0 to 299999, so "tail" starts at 300000; the patch at
        // offset 0 must not have disturbed it.
        ASSERT_TRUE(file.ReadAt(300000, back, 4, &error));
        EXPECT_EQ(std::string(back, 4), "tail");
        // Has to be sampled before Commit, which may itself create the name.
        const bool first = !fs::exists(path / "member.bin");
        EXPECT_EQ(file.Commit(replace, &error), replace || first);
        if (!replace && !first) {
            EXPECT_EQ(error.code, EEXIST);
        }
        EXPECT_EQ(Read(path / "member.bin").substr(0, 3), replace ? "NEW" : "OLD");
        // The file object is still in scope here, so Commit itself must have removed the
        // temporary, even when it refused.
        EXPECT_EQ(Entries(), 1u) << "the temporary file is gone either way";
    }
}

TEST_F(AtomicFileTest, TheRegistryRemovesTemporariesItHolds) {
    AtomicFile file;
    OutputError error;
    ASSERT_TRUE(file.Create(folder, fs::path("x").native(), &error));
    ASSERT_TRUE(file.Write("x", 1, &error));
    EXPECT_EQ(Entries(), 1u);
    cleanup::RemoveAllNow();  // what a second interrupt does
#ifndef _WIN32
    EXPECT_EQ(Entries(), 0u);
#endif
    // Discard must also cope with a temporary that the registry has already removed.
    file.Discard();
    EXPECT_EQ(Entries(), 0u);
}

TEST_F(AtomicFileTest, FoldersBelowAreOpenedWithoutFollowingLinks) {
    OutputError error;
    SafeFolder sub, again;
    ASSERT_TRUE(folder.Child(fs::path("sub").native(), true, &sub, &error)) << error.text;
    ASSERT_TRUE(folder.Child(fs::path("sub").native(), false, &again, &error));
    // With false as the second argument a missing folder is reported, not created.
    EXPECT_FALSE(folder.Child(fs::path("missing").native(), false, &again, &error));
    EXPECT_EQ(error.code, ENOENT);
    std::ofstream(path / "file") << "f";
    EXPECT_FALSE(folder.Child(fs::path("file").native(), true, &again, &error));
    EXPECT_EQ(error.code, ENOTDIR);
    EntryKind kind;
    ASSERT_TRUE(folder.Kind(fs::path("sub").native(), &kind, &error));
    EXPECT_EQ(kind, EntryKind::Folder);
    // A missing name is a successful answer from Kind, not an error.
    ASSERT_TRUE(folder.Kind(fs::path("nothing").native(), &kind, &error));
    EXPECT_EQ(kind, EntryKind::Missing);
#ifndef _WIN32
    // The link leads to a real folder, so the refusal below comes from its being a link and not
    // from a broken target.
    fs::create_directory_symlink("sub", path / "link");
    EXPECT_FALSE(folder.Child(fs::path("link").native(), true, &again, &error));
    EXPECT_EQ(error.code, ELOOP);
    ASSERT_TRUE(folder.Kind(fs::path("link").native(), &kind, &error));
    EXPECT_EQ(kind, EntryKind::Link);
    // 300 characters exceed the usual 255-byte limit for a name, so the lookup itself fails,
    // unlike that of a name that is merely missing.
    EXPECT_FALSE(folder.Kind(std::string(300, 'n'), &kind, &error));
    EXPECT_EQ(error.code, ENAMETOOLONG);
    // A file created in an opened folder stays in it when the folder is
    // moved and a link put in its place.
    AtomicFile file;
    ASSERT_TRUE(file.Create(sub, "f.txt", &error));
    fs::rename(path / "sub", path / "moved");
    // The new link dangles, so a write or commit that resolved the path again would fail.
    fs::create_directory_symlink("/nonexistent", path / "sub");
    ASSERT_TRUE(file.Write("in", 2, &error));
    ASSERT_TRUE(file.Commit(false, &error)) << error.text;
    EXPECT_EQ(Read(path / "moved" / "f.txt"), "in");
#endif
}

// A walk down several components makes what is missing and names the
// component it was refused at.
TEST_F(AtomicFileTest, DescendMakesTheFoldersAndNamesTheOneRefused) {
    OutputError error;
    SafeFolder last;
    fs::path where;
    const std::vector<NativeName> names{fs::path("a").native(), fs::path("b").native(),
                                        fs::path("c").native()};
    ASSERT_TRUE(folder.Descend(names, true, &last, &where, &error)) << error.text;
    EXPECT_EQ(last.Path(), path / "a" / "b" / "c");
    EXPECT_TRUE(fs::is_directory(path / "a" / "b" / "c"));
    std::ofstream(path / "a" / "file") << "f";
    // The walk passes through the existing "a", stops at the regular file and never reaches "c";
    // where then holds the path up to and including the refused component.
    EXPECT_FALSE(folder.Descend({names[0], fs::path("file").native(), names[2]}, true, &last,
                                &where, &error));
    EXPECT_EQ(error.code, ENOTDIR);
    EXPECT_EQ(where, path / "a" / "file");
    EXPECT_FALSE(fs::exists(path / "a" / "file" / "c"));
}

// A finished file is read back by path before it is committed (an edited
// archive is checked so); it is still removed when it is not committed.
TEST_F(AtomicFileTest, AFinishedFileReadsBackUnderItsTemporaryPath) {
    OutputError error;
    SafeFolder sub;
    ASSERT_TRUE(folder.Child(fs::path("sub").native(), true, &sub, &error)) << error.text;
    // The discarded round comes first because the committed one leaves done.bin behind, which
    // would break the check that the name is absent.
    for (bool commit : {false, true}) {
        AtomicFile file;
        ASSERT_TRUE(file.Create(sub, fs::path("done.bin").native(), &error));
        const std::string bytes = std::string(300000, 'y') + "end";
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size(), &error));
        ASSERT_TRUE(file.Finish(&error)) << error.text;
        EXPECT_FALSE(file.Write("more", 4, &error)) << "nothing is written after Finish";
        EXPECT_EQ(error.code, EBADF);
#ifndef _WIN32
        // Reached through the folder it was made in, not through its path.
        fs::rename(path / "sub", path / "moved");
        fs::create_directory_symlink("/nonexistent", path / "sub");
#endif
        EXPECT_EQ(Read(file.TemporaryPath()), bytes);
        if (commit) {
            ASSERT_TRUE(file.Commit(false, &error)) << error.text;
        } else {
            file.Discard();
        }
#ifndef _WIN32
        const fs::path in = path / "moved";
#else
        const fs::path in = path / "sub";
#endif
        EXPECT_EQ(fs::exists(in / "done.bin"), commit);
        EXPECT_EQ(size_t(std::distance(fs::directory_iterator(in), {})), commit ? 1u : 0u)
            << "no temporary either way";
#ifndef _WIN32
        // Removes the link, not its target, which frees the name so that the real folder can move
        // back for the next round.
        fs::remove(path / "sub");
        fs::rename(path / "moved", path / "sub");
#endif
    }
}

}  // namespace
}  // namespace duv
