// Members taken over in packed form from another archive: copied byte for
// byte, re-keyed when their name changes, refused where their coding does not
// fit; file ranges as member sources; the check that may refuse a finished
// archive before it replaces the old one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "writer/PackedMembers.h"

namespace duv::test {
namespace {

std::vector<WriterMember> Originals() {
    return {Member("alpha.txt", TextBytes(40000, 41), 7, 8, 9),
            Member("beta.bin", RandomBytes(5000, 42)), Member("empty", {}),
            Member("gamma.txt", TextBytes(300, 43))};
}

// The packed bytes of every member of the ordinary archive at path.
struct Opened {
    std::unique_ptr<GcaArchive> reader = std::make_unique<GcaArchive>();
    std::vector<PackedMember> packed;
};

Opened OpenPacked(const std::string& path, const ByteString& passphrase) {
    Opened opened;
    opened.reader->SetPath(path);
    opened.reader->SetUsePassphrase(1);
    opened.reader->SetPassphrase(passphrase);
    EXPECT_EQ(opened.reader->OpenArchive(), 1);
    opened.packed = PackedMembersOf(*opened.reader, path, passphrase);
    opened.reader->CloseArchive();
    return opened;
}

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& file, const PackedMember& m) {
    return std::vector<uint8_t>(file.begin() + long(m.offset),
                                file.begin() + long(m.offset + m.packedSize));
}

struct Layout {
    const char* label;
    ArchiveVariant variant;
    bool forward, compress, encrypt;
};

// Every member copied in packed form, one under a new name, with a new
// member between them: the reader gets every member's bytes back, and the
// packed bytes of the members that kept their names are the old ones
// exactly. An encrypted member that changed its name was enciphered again.
TEST(PackedCopy, CopiesMembersByteForByteAndRekeysRenamedOnes) {
    const Layout layouts[] = {
        {"gca0", ArchiveVariant::Gca0, false, true, false},
        {"gca0 stored", ArchiveVariant::Gca0, false, false, false},
        {"gca0 encrypted", ArchiveVariant::Gca0, false, true, true},
        {"gcax gca0 stored encrypted", ArchiveVariant::Gca0, true, false, true},
        {"gcax gca3 encrypted", ArchiveVariant::Gca3, true, true, true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.label);
        ScratchDir dir;
        WriterOptions o;
        o.variant = layout.variant;
        o.forward = layout.forward;
        o.compressData = layout.compress;
        o.encryptData = layout.encrypt;
        o.encipherHeader = layout.encrypt;
        o.compressHeader = true;
        o.passphrase = "pass word";
        o.blockSize = 16384;
        const std::string oldPath = dir.File("old.gca");
        ASSERT_TRUE(GcaWriter(o).Write(oldPath, Originals(), nullptr));
        const std::vector<uint8_t> oldFile = ReadFile(oldPath);
        const Opened old = OpenPacked(oldPath, o.passphrase);
        ASSERT_EQ(old.packed.size(), 4u);

        std::vector<WriterMember> members;
        std::vector<WriterMember> expected;
        for (size_t i = 0; i < 4; ++i) {
            WriterMember m = Originals()[i];
            if (i == 1) m.name = "renamed.bin";
            expected.push_back(m);
            m.data.clear();
            m.packed = old.packed[i];
            members.push_back(m);
        }
        members.insert(members.begin() + 2, Member("added.txt", TextBytes(2000, 44)));
        expected.insert(expected.begin() + 2, members[2]);
        const std::string newPath = dir.File("new.gca");
        std::string error;
        ASSERT_TRUE(GcaWriter(o).Write(newPath, members, &error)) << error;

        ExpectMembers(ReadArchive(newPath, {true, o.passphrase}), expected);
        const std::vector<uint8_t> newFile = ReadFile(newPath);
        const Opened now = OpenPacked(newPath, o.passphrase);
        ASSERT_EQ(now.packed.size(), 5u);
        EXPECT_TRUE(Bytes(newFile, now.packed[0]) == Bytes(oldFile, old.packed[0]));
        EXPECT_TRUE(Bytes(newFile, now.packed[4]) == Bytes(oldFile, old.packed[3]));
        EXPECT_EQ(Bytes(newFile, now.packed[1]) == Bytes(oldFile, old.packed[1]), !layout.encrypt);
    }
}

// Packed data must be coded and enciphered as the archive's own members are,
// and a solid archive takes none; a packed range that the file does not hold
// fails the write.
TEST(PackedCopy, RefusesDataThatDoNotFitTheArchive) {
    ScratchDir dir;
    const std::string oldPath = dir.File("old.gca");
    ASSERT_TRUE(GcaWriter(WriterOptions{}).Write(oldPath, Originals(), nullptr));
    const Opened old = OpenPacked(oldPath, "");
    WriterMember m = Member("alpha.txt", {});
    m.packed = old.packed[0];

    struct Case {
        const char* label;
        WriterOptions options;
        PackedMember packed;
    } cases[] = {{"stored archive", {}, *m.packed},
                 {"encrypted archive", {}, *m.packed},
                 {"solid archive", {}, *m.packed},
                 {"past the end", {}, *m.packed}};
    cases[0].options.compressData = false;
    cases[1].options.encryptData = true;
    cases[2].options.variant = ArchiveVariant::Gca1;
    cases[3].packed.offset = ReadFile(oldPath).size() - 10;
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        m.packed = c.packed;
        std::string error;
        EXPECT_FALSE(GcaWriter(c.options).Write(dir.File("new.gca"), {m}, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(dir.Listing(), std::vector<std::string>{"old.gca"});
}

// A member may be a range of a file; a range the file does not hold fails.
TEST(PackedCopy, MembersFromFileRanges) {
    ScratchDir dir;
    const std::vector<uint8_t> spool = TextBytes(10000, 45);
    WriteFile(dir.File("spool"), spool);
    WriterMember a, b;
    a.name = "a";
    a.sourcePath = b.sourcePath = dir.File("spool");
    a.sourceOffset = 0;
    a.sourceLength = 4000;
    b.name = "b";
    b.sourceOffset = 4000;  // to the end of the file
    for (ArchiveVariant v : {ArchiveVariant::Gca0, ArchiveVariant::Gca1}) {
        WriterOptions o;
        o.variant = v;
        ASSERT_TRUE(GcaWriter(o).Write(dir.File("r.gca"), {a, b}, nullptr));
        ExpectMembers(ReadArchive(dir.File("r.gca")),
                      {Member("a", {spool.begin(), spool.begin() + 4000}),
                       Member("b", {spool.begin() + 4000, spool.end()})});
    }
    b.sourceLength = 6001;
    std::string error;
    EXPECT_FALSE(GcaWriter(WriterOptions{}).Write(dir.File("r.gca"), {a, b}, &error));
    EXPECT_NE(error.find("ends early"), std::string::npos) << error;
}

// The check sees the finished archive under its temporary name; refusing it
// keeps the old archive as it was and leaves no temporary file.
TEST(PackedCopy, CommitCheckSeesTheFinishedArchiveAndMayRefuseIt) {
    for (bool forward : {false, true}) {
        ScratchDir dir;
        const std::string path = dir.File("keep.gca");
        WriterOptions o;
        o.forward = forward;
        ASSERT_TRUE(GcaWriter(o).Write(path, Originals(), nullptr));
        const std::vector<uint8_t> before = ReadFile(path);
        const std::vector<WriterMember> replacement = {Member("new", TextBytes(50, 46))};
        bool sawArchive = false;
        auto refuse = [&](const std::filesystem::path& temporary, std::string* why) {
            sawArchive = ReadArchive(temporary.string()).names == std::vector<ByteString>{"new"};
            *why = "refused";
            return false;
        };
        std::string error;
        EXPECT_FALSE(GcaWriter(o).Write(path, replacement, &error, refuse));
        EXPECT_TRUE(sawArchive);
        EXPECT_EQ(error, "refused");
        EXPECT_TRUE(ReadFile(path) == before);
        EXPECT_EQ(dir.Listing(), std::vector<std::string>{"keep.gca"});
    }
}

// A member named "Bodkin" would be enciphered with the key stream of the
// enciphered header; it is refused only where the two would meet.
TEST(PackedCopy, MemberSharingTheHeaderKeyIsRefused) {
    ScratchDir dir;
    struct Case {
        ArchiveVariant variant;
        bool encipherHeader, encryptData, refused;
    } cases[] = {{ArchiveVariant::Gca0, true, true, true},
                 {ArchiveVariant::Gca0, false, true, false},
                 {ArchiveVariant::Gca0, true, false, false},
                 {ArchiveVariant::Gca1, true, true, false}};
    for (const Case& c : cases) {
        WriterOptions o;
        o.variant = c.variant;
        o.encipherHeader = c.encipherHeader;
        o.encryptData = c.encryptData;
        std::string error;
        EXPECT_EQ(
            GcaWriter(o).Write(dir.File("b.gca"), {Member("Bodkin", TextBytes(10, 47))}, &error),
            !c.refused)
            << error;
    }
}

}  // namespace
}  // namespace duv::test
