// End-to-end tests of gca add, delete and rename: edits of archives of every
// variant read back by the reader and by gca test and extract; the packed
// bytes of the members that stay; edits that must stop and leave the archive
// exactly as it was, with nothing temporary beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/GcaProgram.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include "archive/GcaArchive.h"
#include "writer/GcaWriter.h"
#include "writer/PackedMembers.h"

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

std::string Text(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) s += "resource line " + std::to_string(random() % 1000) + "\n";
    s.resize(size);
    return s;
}

// What the reader finds in an archive: header, names in table order and the
// packed bytes of every member (ordinary archives).
struct Contents {
    bool opened = false;
    HeaderInfo header;
    int32_t solid = 0, compressed = 0, encrypted = 0;
    std::vector<std::string> names;
    std::map<std::string, std::string> packed;
};

Contents Inspect(const fs::path& archive, const std::string& passphrase) {
    auto reader = std::make_unique<GcaArchive>();
    reader->SetPath(archive.string());
    reader->SetUsePassphrase(1);
    reader->SetPassphrase(passphrase);
    Contents c;
    c.opened = reader->OpenArchive() == 1;
    if (!c.opened) return c;
    c.header = reader->GetHeaderInfo();
    c.solid = reader->IsSolid();
    c.compressed = reader->IsCompressed();
    c.encrypted = reader->IsEncrypted();
    for (int32_t i = 0; i < reader->GetEntryCount(); ++i)
        c.names.push_back(reader->GetEntryName(i));
    if (!c.solid) {
        const std::string file = ReadFile(archive);
        const auto members = PackedMembersOf(*reader, archive.string(), passphrase);
        for (size_t i = 0; i < members.size(); ++i)
            c.packed[c.names[i]] =
                file.substr(size_t(members[i].offset), size_t(members[i].packedSize));
    }
    return c;
}

// The folder's files, for the listing of what gca may have left beside an archive.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class GcaEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("gca-edit-" + std::to_string(std::random_device()()));
        fs::create_directories(root / "work");
        ASSERT_TRUE(fs::exists(GcaProgram()))
            << "gca is not built beside this test (cmake --build --target gca)";
        WriteFile(root / "pass.txt", "kawa zu 42\n");
        pass = " --passphrase-file " + Quote(root / "pass.txt");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    RunResult Gca(const std::string& arguments) { return RunGca(arguments, root); }

    // The files of the archive as gca create stores them ('\' inside).
    fs::path MakeSource() {
        const fs::path source = root / "source";
        WriteFile(source / "a.txt", "hello\n");
        WriteFile(source / "empty.bin", "");
        WriteFile(source / "sub" / "dir" / "big.bin", Text(200000, 1));
        WriteFile(source / fs::path(u8"日本語") / fs::path(u8"表示.txt"), Text(5000, 2));
        WriteFile(source / fs::path(u8"日本語") / fs::path(u8"ソート.txt"), Text(70, 3));
        WriteFile(source / "zeta.txt", Text(3000, 4));
        return source;
    }

    // An archive in work/ made by gca create with the given options.
    fs::path Create(const std::string& format, const std::string& key) {
        const fs::path archive = root / "work" / "a.gca";
        RunResult made = Gca("create -q --overwrite " + Quote(archive) + " -C " +
                             Quote(MakeSource()) + " . " + format + key);
        EXPECT_EQ(made.status, 0) << made.err;
        return archive;
    }

    // gca test passes and gca extract gives exactly the expected files.
    void ExpectFiles(const fs::path& archive, const std::string& key,
                     const std::map<std::string, std::string>& expected) {
        RunResult tested = Gca("test -q " + Quote(archive) + key);
        EXPECT_EQ(tested.status, 0) << tested.err;
        const fs::path out = root / ("out" + std::to_string(outputs++));
        RunResult extracted = Gca("extract -q " + Quote(archive) + " -o " + Quote(out) + key);
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(ReadTree(out), expected);
    }

    fs::path root;
    std::string pass;
    int outputs = 0;
};

const char* const kFormats[] = {
    "",
    "--store",
    "--solid",
    "--format gca3",
    "--format gca3 --solid --block-size 4K",
    "--forward",
    "--encrypt",
    "--solid --encrypt",
    "--format gca3 --encrypt",
    "--format gca3 --solid --encrypt",
    "--forward --store --encrypt",
};

// add (one new member, one replaced), rename and delete on every variant: the
// reader and gca test/extract agree with the files, the header keeps its
// variant, forwarding and flags, and in an ordinary archive the members that
// stay under their names keep their packed bytes exactly (a renamed one too
// unless the archive is encrypted, where its key changed with its name).
TEST_F(GcaEditTest, EditsEveryVariantAndKeepsWhatStays) {
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        const bool encrypted = std::string(format).find("--encrypt") != std::string::npos;
        const std::string key = encrypted ? pass : "";
        const std::string passphrase = encrypted ? "kawa zu 42" : "";
        const fs::path archive = Create(format, key);
        auto expected = ReadTree(root / "source");
        const Contents before = Inspect(archive, passphrase);
        ASSERT_TRUE(before.opened);

        WriteFile(root / "more" / "a.txt", "replaced\n");
        WriteFile(root / "more" / "new" / "b.txt", Text(9000, 5));
        RunResult added =
            Gca("add -q " + Quote(archive) + " -C " + Quote(root / "more") + " a.txt new" + key);
        ASSERT_EQ(added.status, 0) << added.err;
        expected["a.txt"] = "replaced\n";
        expected["new/b.txt"] = Text(9000, 5);
        ExpectFiles(archive, key, expected);
        const Contents afterAdd = Inspect(archive, passphrase);
        ASSERT_TRUE(afterAdd.opened);
        EXPECT_EQ(afterAdd.header.variant, before.header.variant);
        EXPECT_EQ(afterAdd.header.forwarded, before.header.forwarded);
        EXPECT_EQ(afterAdd.header.headerFlags, before.header.headerFlags);
        EXPECT_EQ(afterAdd.solid, before.solid);
        EXPECT_EQ(afterAdd.compressed, before.compressed);
        EXPECT_EQ(afterAdd.encrypted, before.encrypted);
        // A solid archive's new members follow the others, so its blocks stay.
        if (before.solid) {
            EXPECT_EQ(afterAdd.names.back(), "new\\b.txt");
        } else {
            EXPECT_TRUE(std::is_sorted(afterAdd.names.begin(), afterAdd.names.end()));
        }
        EXPECT_EQ(afterAdd.names.size(), before.names.size() + 1);
        for (const auto& [name, bytes] : before.packed) {
            if (name == "a.txt") continue;  // replaced
            EXPECT_EQ(afterAdd.packed.at(name), bytes) << name;
        }

        RunResult renamed =
            Gca("rename -q " + Quote(archive) + " sub/dir/big.bin moved/big.bin" + key);
        ASSERT_EQ(renamed.status, 0) << renamed.err;
        expected["moved/big.bin"] = expected["sub/dir/big.bin"];
        expected.erase("sub/dir/big.bin");
        ExpectFiles(archive, key, expected);
        const Contents afterRename = Inspect(archive, passphrase);
        for (const auto& [name, bytes] : afterAdd.packed) {
            if (name == "sub\\dir\\big.bin") continue;  // renamed
            EXPECT_EQ(afterRename.packed.at(name), bytes) << name;
        }
        if (!before.solid) {
            EXPECT_EQ(
                afterRename.packed.at("moved\\big.bin") == afterAdd.packed.at("sub\\dir\\big.bin"),
                !encrypted);
        }

        RunResult deleted =
            Gca("delete -q " + Quote(archive) + " " + Quote(u8"日本語") + " \"*.bin\"" + key);
        ASSERT_EQ(deleted.status, 0) << deleted.err;
        for (const std::u8string gone : {u8"日本語/表示.txt", u8"日本語/ソート.txt", u8"empty.bin"})
            expected.erase(std::string(gone.begin(), gone.end()));
        ExpectFiles(archive, key, expected);
        const Contents afterDelete = Inspect(archive, passphrase);
        EXPECT_EQ(afterDelete.names.size(), expected.size());
        for (const auto& [name, bytes] : afterDelete.packed)
            EXPECT_EQ(afterRename.packed.at(name), bytes);
        EXPECT_EQ(Listing(root / "work"), std::vector<std::string>{"a.gca"});
    }
}

// The data area of a solid archive: from its start to the end of the file
// (no forwarding header) or to the header behind it.
std::string SolidDataArea(const fs::path& archive, const std::string& passphrase) {
    auto reader = std::make_unique<GcaArchive>();
    reader->SetPath(archive.string());
    reader->SetUsePassphrase(1);
    reader->SetPassphrase(passphrase);
    if (reader->OpenArchive() != 1) return "(does not open)";
    const std::string file = ReadFile(archive);
    const size_t start = reader->GetDataAreaStart();
    if (!reader->GetHeaderInfo().forwarded) return file.substr(start);
    // GCAX: the 64-bit offset of the real header follows the magic and a zero word.
    uint64_t header = 0;
    for (int k = 7; k >= 0; --k) header = header << 8 | uint8_t(file[8 + size_t(k)]);
    return file.substr(start, size_t(header) - start);
}

// Edits of a solid archive keep its blocks where they can: a rename changes
// the entry table only (a -9 archive's data area stays byte for byte, the
// key stream of an enciphered one being the passphrase's alone), an addition
// appends blocks after all the old ones, and a deletion or a replacement
// keeps the blocks before the first one that holds a changed member and
// codes the rest, a member that runs on from the kept blocks included. The
// sequential reader (gca extract -j 1) gives every member back after each.
TEST_F(GcaEditTest, SolidEditsKeepTheBlocksBeforeTheFirstChange) {
    const fs::path source = root / "many";
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "m" + std::to_string(10 + i) + ".txt";
        expected[name] = Text(3000 + 700 * size_t(i), uint32_t(i));
        WriteFile(source / name, expected[name]);
    }
    WriteFile(root / "more" / "new.txt", Text(5000, 77));
    WriteFile(root / "more" / "m20.txt", "replaced\n");
    struct Case {
        const char* format;
        const char* edit;  // ARCHIVE, MORE
        std::vector<std::string> gone;
        std::map<std::string, std::string> changed;
        size_t kept;  // bytes of the old data area the new one starts with, at least; npos: all
    };
    const size_t all = std::string::npos;
    const Case cases[] = {
        {"-9 --block-size 4K",
         "rename ARCHIVE m15.txt x/y.txt",
         {"m15.txt"},
         {{"x/y.txt", expected["m15.txt"]}},
         all},
        {"-9 --block-size 4K --encrypt",
         "rename ARCHIVE m10.txt z.txt",
         {"m10.txt"},
         {{"z.txt", expected["m10.txt"]}},
         all},
        {"-9 --format gca3 --block-size 4K",
         "rename ARCHIVE m21.txt a.txt",
         {"m21.txt"},
         {{"a.txt", expected["m21.txt"]}},
         all},
        {"-9 --block-size 4K",
         "add -5 -j 2 ARCHIVE -C MORE new.txt",
         {},
         {{"new.txt", Text(5000, 77)}},
         all},
        {"-9 --block-size 4K --encrypt",
         "add ARCHIVE -C MORE new.txt",
         {},
         {{"new.txt", Text(5000, 77)}},
         all},
        {"-9 --format gca3 --block-size 4K --encrypt",
         "add ARCHIVE -C MORE new.txt",
         {},
         {{"new.txt", Text(5000, 77)}},
         all},
        {"-9 --block-size 4K", "delete ARCHIVE m20.txt", {"m20.txt"}, {}, 4096},
        {"-9 --block-size 4K --encrypt", "delete ARCHIVE m21.txt", {"m21.txt"}, {}, 4096},
        {"-9 --block-size 4K", "delete ARCHIVE m10.txt", {"m10.txt"}, {}, 0},
        {"-9 --format gca3 --block-size 4K --encrypt",
         "add ARCHIVE -C MORE m20.txt",
         {},
         {{"m20.txt", "replaced\n"}},
         4096},
        {"--store --block-size 4K", "delete ARCHIVE m13.txt", {"m13.txt"}, {}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ": " + c.edit);
        const bool encrypted = std::string(c.format).find("--encrypt") != std::string::npos;
        const std::string key = encrypted ? pass : "";
        const std::string passphrase = encrypted ? "kawa zu 42" : "";
        const fs::path archive = root / "work" / "s.gca";
        RunResult made = Gca("create -q --overwrite --solid " + std::string(c.format) + " " +
                             Quote(archive) + " -C " + Quote(source) + " ." + key);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string before = SolidDataArea(archive, passphrase);
        std::string command = c.edit;
        command.replace(command.find("ARCHIVE"), 7, Quote(archive));
        if (command.find("MORE") != std::string::npos)
            command.replace(command.find("MORE"), 4, Quote(root / "more"));
        RunResult r = Gca(command + " -q" + key);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string after = SolidDataArea(archive, passphrase);
        if (c.kept == all && std::string(c.edit).rfind("rename", 0) == 0) {
            EXPECT_TRUE(after == before) << "a rename changed the data area";
        }
        const size_t kept = c.kept == all ? before.size() : c.kept;
        EXPECT_TRUE(after.size() >= kept && after.compare(0, kept, before, 0, kept) == 0)
            << "the old blocks were not kept";
        auto files = expected;
        for (const std::string& name : c.gone) files.erase(name);
        for (const auto& [name, bytes] : c.changed) files[name] = bytes;
        const fs::path out = root / ("out" + std::to_string(outputs++));
        RunResult extracted = Gca("extract -q -j 1 " + Quote(archive) + " -o " + Quote(out) + key);
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(ReadTree(out), files);
        ExpectFiles(archive, key, files);
    }
}

// A member that stays but whose data are damaged stops every edit: exit 1,
// the member named, the archive byte for byte as it was and nothing beside
// it. Deleting the damaged member itself is an edit that succeeds.
TEST_F(GcaEditTest, DamagedMemberStopsTheEditAndLeavesTheArchiveAsItWas) {
    for (const char* format : {"", "--solid", "--format gca3 --encrypt", "--forward --store"}) {
        SCOPED_TRACE(format);
        const bool encrypted = std::string(format).find("--encrypt") != std::string::npos;
        const std::string key = encrypted ? pass : "";
        const fs::path archive = Create(format, key);
        // Damage the big member's data in the middle: the first members are
        // a.txt and empty.bin, so in every layout its bytes lie around
        // offset 16 + 100 KB packed or not.
        std::string bytes = ReadFile(archive);
        for (size_t i = 0; i < 16; ++i) bytes[2000 + i] ^= 0x5A;
        WriteFile(archive, bytes);
        WriteFile(root / "more" / "c.txt", "c\n");
        const std::string edits[] = {
            "add " + Quote(archive) + " -C " + Quote(root / "more") + " c.txt",
            "delete " + Quote(archive) + " a.txt",
            "rename " + Quote(archive) + " a.txt b.txt",
        };
        for (const std::string& edit : edits) {
            SCOPED_TRACE(edit);
            RunResult result = Gca(edit + key);
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_NE(result.err.find("left as it was"), std::string::npos) << result.err;
            EXPECT_EQ(ReadFile(archive), bytes);
            EXPECT_EQ(Listing(root / "work"), std::vector<std::string>{"a.gca"});
        }
        if (std::string(format) != "--solid") {
            EXPECT_NE(Gca(edits[0] + key).err.find("big.bin"), std::string::npos);
            RunResult dropped = Gca("delete -q " + Quote(archive) + " sub" + key);
            EXPECT_EQ(dropped.status, 0) << dropped.err;
            EXPECT_EQ(Gca("test -q " + Quote(archive) + key).status, 0);
        }
    }
}

// An archive cut short: its last member's packed bytes run past the end of
// the file, found before anything is written, even without the decoding check.
TEST_F(GcaEditTest, TruncatedArchiveStopsTheEdit) {
    const fs::path archive = Create("", "");
    std::string bytes = ReadFile(archive);
    bytes.resize(bytes.size() - 10);
    WriteFile(archive, bytes);
    for (const char* verify : {"", " --no-verify"}) {
        RunResult result = Gca("delete " + Quote(archive) + " a.txt" + verify);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("run past the end of the file"), std::string::npos) << result.err;
        EXPECT_EQ(ReadFile(archive), bytes);
        EXPECT_EQ(Listing(root / "work"), std::vector<std::string>{"a.gca"});
    }
}

// Edits that are refused before anything is written: exit 1, a message, the
// archive unchanged.
TEST_F(GcaEditTest, RefusedEditsChangeNothing) {
    const fs::path archive = Create("--encrypt", pass);
    const std::string before = ReadFile(archive);
    struct Case {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"rename " + Quote(archive) + " a.txt zeta.txt", "exists"},
        {"rename " + Quote(archive) + " a.txt a.txt", "exists"},
        {"rename " + Quote(archive) + " nothing.txt b.txt", "no member named nothing.txt"},
        {"rename " + Quote(archive) + " a.txt ../b.txt", "cannot be stored"},
        {"delete " + Quote(archive) + " a.txt \"nomatch*\"", "no member matches 'nomatch*'"},
        {"delete " + Quote(archive) + " a.txt --exclude a.txt", "nothing deleted"},
        // add leaves out what create would, and then adds nothing at all.
        {"add " + Quote(archive) + " -C " + Quote(root / "source") + " a.txt missing.txt",
         "missing.txt: "},
        {"add " + Quote(archive) + " -C " + Quote(root / "source") + " a.txt ../x",
         "1 file cannot be added; nothing added"},
        // The header is enciphered under passphrase + "Bodkin", and a member's
        // data under passphrase + its name.
        {"rename " + Quote(archive) + " a.txt Bodkin", "key stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult result = Gca(c.arguments + pass);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(ReadFile(archive), before);
        EXPECT_EQ(Listing(root / "work"), std::vector<std::string>{"a.gca"});
    }
    // Without the passphrase an enciphered header does not open: exit 2.
    EXPECT_EQ(Gca("delete " + Quote(archive) + " a.txt").status, 2);
    EXPECT_EQ(ReadFile(archive), before);

    // Where the keys cannot meet (a solid archive keys its data with the
    // passphrase alone), the name is fine.
    const fs::path solid = Create("--solid --encrypt", pass);
    RunResult renamed = Gca("rename -q " + Quote(solid) + " a.txt Bodkin" + pass);
    EXPECT_EQ(renamed.status, 0) << renamed.err;
}

// In an archive whose names are not in byte order (not one gca create made),
// members keep their places and new ones follow them.
TEST_F(GcaEditTest, NewMembersFollowAnArchiveThatIsNotSorted) {
    std::vector<WriterMember> list(2);
    list[0].name = "z.txt";
    list[1].name = "b.txt";
    list[0].data = {'z'};
    list[1].data = {'b'};
    const fs::path archive = root / "work" / "u.gca";
    ASSERT_TRUE(GcaWriter(WriterOptions()).Write(archive.string(), list, nullptr));
    WriteFile(root / "more" / "a.txt", "a");
    WriteFile(root / "more" / "b.txt", "B");
    RunResult added = Gca("add -q " + Quote(archive) + " -C " + Quote(root / "more") + " .");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(Inspect(archive, "").names, (std::vector<std::string>{"z.txt", "b.txt", "a.txt"}));
    ExpectFiles(archive, "", {{"z.txt", "z"}, {"b.txt", "B"}, {"a.txt", "a"}});
}

#ifndef _WIN32
// The edited archive is the old one to whoever may use it: it keeps the old
// archive's mode (0600, 0640, 0604 under the usual umask 022), and its group
// when the user belongs to it, for each kind of edit and archive.
TEST_F(GcaEditTest, EditsKeepTheArchivesModeAndGroup) {
    // A group of the user's other than the one new files get, when there is one.
    std::vector<gid_t> groups(size_t(getgroups(0, nullptr)) + 1);
    groups.resize(size_t(getgroups(int(groups.size()), groups.data())));
    gid_t other = getegid();
    for (gid_t g : groups)
        if (g != getegid()) other = g;
    if (other == getegid() && geteuid() == 0) other = 1;  // root may give any group
    WriteFile(root / "more" / "new.txt", "new\n");
    struct Case {
        const char* format;
        const char* edit;
        unsigned mode;
    };
    const Case cases[] = {
        {"", "add -q ARCHIVE -C MORE new.txt", 0600},
        {"--solid", "rename -q ARCHIVE a.txt b.txt", 0640},
        {"--encrypt", "delete -q ARCHIVE zeta.txt", 0604},
        {"--format gca3 --solid", "add -q ARCHIVE -C MORE new.txt", 0660},
    };
    const mode_t mask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.edit);
        const std::string key =
            std::string(c.format).find("encrypt") != std::string::npos ? pass : "";
        const fs::path archive = Create(c.format, key);
        ASSERT_EQ(chmod(archive.c_str(), c.mode), 0);
        ASSERT_EQ(chown(archive.c_str(), uid_t(-1), other), 0);
        std::string command = c.edit;
        command.replace(command.find("ARCHIVE"), 7, Quote(archive));
        if (command.find("MORE") != std::string::npos)
            command.replace(command.find("MORE"), 4, Quote(root / "more"));
        RunResult r = Gca(command + key);
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat info;
        ASSERT_EQ(stat(archive.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_gid, other);
    }
    umask(mask);
}
#endif

// An archive enciphered with the format's published default key (another
// writer's; gca never makes one) takes additions under that key, with a
// warning that it keeps nothing secret; the additions read back.
TEST_F(GcaEditTest, AddingToAnArchiveOfTheDefaultKeyWarns) {
    std::vector<WriterMember> list(1);
    list[0].name = "a.txt";
    list[0].data = {'a'};
    WriterOptions options;
    options.encryptData = true;  // the empty passphrase: the default key
    const fs::path archive = root / "work" / "d.gca";
    ASSERT_TRUE(GcaWriter(options).Write(archive.string(), list, nullptr));
    WriteFile(root / "more" / "b.txt", "b");
    WriteFile(root / "empty.txt", "\n");
    const std::string empty = " --passphrase-file " + Quote(root / "empty.txt");
    RunResult r =
        Gca("add -q " + Quote(archive) + " -C " + Quote(root / "more") + " b.txt" + empty);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("enciphered with the format's published default key"), std::string::npos)
        << r.err;
    ExpectFiles(archive, empty, {{"a.txt", "a"}, {"b.txt", "b"}});
    r = Gca("delete -q " + Quote(archive) + " a.txt" + empty);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "only an addition is warned of";
}

// Edits write names in the encoding --names gives, as create does: an
// archive made with --names utf-8 gets UTF-8 names from add and rename, and
// one whose names are Shift-JIS is refused by an edit with --names utf-8,
// naming the member and the reason, and left as it was.
TEST_F(GcaEditTest, EditsWriteNamesInTheEncodingTheArchiveHas) {
    WriteFile(root / "more" / fs::path(u8"日本.txt"), "a");
    WriteFile(root / "more" / fs::path(u8"表.txt"), "b");
    const fs::path archive = root / "work" / "u.gca";
    const std::string from = " -C " + Quote(root / "more") + " ";
    ASSERT_EQ(Gca("create -q --names utf-8 " + Quote(archive) + from + Quote(u8"日本.txt")).status,
              0);
    RunResult r = Gca("add -q --names utf-8 " + Quote(archive) + from + Quote(u8"表.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = Gca("rename -q --names utf-8 " + Quote(archive) + " " + Quote(u8"日本.txt") + " " +
            Quote(u8"ソ/日.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Inspect(archive, "").names,
              (std::vector<std::string>{"\xe3\x82\xbd\\\xe6\x97\xa5.txt", "\xe8\xa1\xa8.txt"}));

    const fs::path sjis = root / "work" / "s.gca";
    ASSERT_EQ(Gca("create -q " + Quote(sjis) + from + Quote(u8"日本.txt")).status, 0);
    const std::string before = ReadFile(sjis);
    for (const std::string& edit :
         {"add -q --names utf-8 " + Quote(sjis) + from + Quote(u8"表.txt"),
          "delete -q --names utf-8 " + Quote(sjis) + " x.txt"}) {
        r = Gca(edit);
        EXPECT_EQ(r.status, 2) << edit;
        EXPECT_NE(r.err.find("not UTF-8: the archive's names are in another encoding"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(ReadFile(sjis) == before);
    }
}

// gca delete selects as list and extract do (folders, '**/', --exclude,
// @FILE), and gca add takes a member from standard input as create does.
TEST_F(GcaEditTest, EditsSelectAndGatherAsTheOtherCommands) {
    const fs::path archive = Create("", "");
    auto expected = ReadTree(root / "source");
    WriteFile(root / "stdin.txt", "from a pipe");
    RunResult added =
        RunGca("add -q " + Quote(archive) + " - --name piped/in.txt", root, root / "stdin.txt");
    ASSERT_EQ(added.status, 0) << added.err;
    expected["piped/in.txt"] = "from a pipe";
    ExpectFiles(archive, "", expected);
    EXPECT_EQ(Gca("add -q " + Quote(archive) + " -").status, 2) << "'-' needs --name";

    WriteFile(root / "patterns.txt", "./sub/\n\n");
    RunResult deleted = Gca("delete -q " + Quote(archive) + " \"**/*.txt\" @" +
                            Quote(root / "patterns.txt") + " --exclude piped");
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    for (auto it = expected.begin(); it != expected.end();) {
        const bool text = it->first.size() > 4 && it->first.substr(it->first.size() - 4) == ".txt";
        const bool gone = (text && it->first != "piped/in.txt") || it->first.rfind("sub/", 0) == 0;
        it = gone ? expected.erase(it) : std::next(it);
    }
    ExpectFiles(archive, "", expected);
}

}  // namespace
}  // namespace duv::testing
