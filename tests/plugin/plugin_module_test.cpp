// The plug-in module loaded by name, as its host loads it, and driven through
// its five exports. Every block of the host's heap is counted by the stand-in
// core.dll: each test ends with exactly the blocks it started with.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>
#if defined(__linux__)
#include <dirent.h>
#endif

#include "archive/GcaArchive.h"
#include "codec/CodecStreams.h"
#include "crypto/CipherRuns.h"
#include "crypto/Crc32.h"
#include "host/CoreCounters.h"
#include "host/PluginModule.h"
#include "plugin/ArchiveFiles.h"
#include "writer/ArchiveLayout.h"
#include "writer/CompressionLevel.h"

namespace duv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Member;

// Fill byte for buffers and structures handed to the module. It is not zero, so a field or buffer
// that the module merely clears also counts as touched.
constexpr uint8_t kUntouched = 0xCD;

// One module serves the whole suite, so what it remembers, such as a passphrase, carries over from
// test to test. The heap counters are compared per test: SetUp takes the baseline and TearDown
// checks against it.
class PluginModuleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        module = new PluginModule;
        folder = fs::temp_directory_path() / ("duv-plugin-test-" + std::to_string(Stamp()));
        fs::create_directories(folder);
    }
    static void TearDownTestSuite() {
        delete module;
        module = nullptr;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Clock ticks since the epoch, used to give each run a folder name of its own.
    static long long Stamp() {
        return (long long)fs::file_time_type::clock::now().time_since_epoch().count();
    }

    void SetUp() override {
        ASSERT_TRUE(module->Loaded()) << module->Error();
        // Releases what an earlier test left cached before the baseline is read. The cached path
        // is a block of the host's heap, and counting it here would make TearDown's comparison
        // come out one short.
        module->ReleaseAll();
        core_fail_after(-1);
        liveBlocks = core_live_blocks();
        foreignFrees = core_foreign_frees();
    }
    void TearDown() override {
        // Turns simulated failures off first, then drops the cached archive. Only after that can
        // the live count be back at the baseline, since an open archive keeps its path in the
        // host's heap.
        core_fail_after(-1);
        module->ReleaseAll();
        EXPECT_EQ(core_live_blocks(), liveBlocks) << "host heap blocks leaked";
        EXPECT_EQ(core_foreign_frees(), foreignFrees);
    }

    static std::string PathOf(const std::string& file) { return (folder / file).string(); }

    static std::string MakeArchive(const std::string& file,
                                   const std::vector<WriterMember>& members,
                                   WriterOptions options = {}) {
        test::WriteArchive(folder / file, members, std::move(options));
        return PathOf(file);
    }

    // The archive most tests use: coded members in several blocks, a
    // Shift-JIS name whose second byte is 0x5C, an empty member.
    static std::vector<WriterMember> PlainMembers() {
        return {Member("readme.txt", "hello from the archive\n"),
                Member("docs\\\x95\x5C\x8E\x86.txt", test::LongText(400)), Member("empty", "")};
    }
    // The 400 lines of the long member come to 18,290 bytes, more than four times this block size,
    // so the member is coded in several blocks.
    static WriterOptions SmallBlocks() {
        WriterOptions options;
        options.blockSize = 4096;
        return options;
    }

    static PluginFileRequest Request(const std::string& path, int32_t index = 0,
                                     const char* passphrase = "", uint32_t decline = 0) {
        // The request points into the caller's string, so tests keep the path in a named variable
        // for as long as the request is used.
        return PluginFileRequest{path.c_str(), decline, passphrase, index};
    }

    static PluginArchiveInfo FreshInfo() {
        PluginArchiveInfo info;
        // Fills the whole object, padding included, so that UntouchedInfo can compare it byte by
        // byte without knowing the fields.
        std::memset(&info, kUntouched, sizeof info);
        return info;
    }

    // Frees what GetFileInfo handed over, as the host does; returns the names.
    static std::vector<std::string> TakeNames(PluginArchiveInfo& info) {
        // Each name is copied before its block is freed, and the array goes last because the loop
        // still reads pointers from it. A listing of three members therefore gives back four
        // blocks.
        std::vector<std::string> names;
        for (uint32_t i = 0; i < info.memberCount; ++i) {
            names.emplace_back(info.memberNames[i]);
            my_free(info.memberNames[i]);
        }
        my_free(info.memberNames);
        return names;
    }

    // The member's bytes as a host gets them: size first, then a buffer.
    static std::vector<uint8_t> Fetch(const PluginFileRequest& request) {
        // A null buffer asks for the size only. The second call must return the same number, so a
        // member whose size is told but whose data fail shows up here as a test failure. Tests
        // that expect such a failure call GetFileData themselves.
        const uint32_t size = module->GetFileData(&request, nullptr);
        std::vector<uint8_t> bytes(size, kUntouched);
        EXPECT_EQ(module->GetFileData(&request, bytes.data()), size);
        return bytes;
    }

    static bool Untouched(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) {
            if (b != kUntouched) return false;
        }
        return true;
    }

    static bool UntouchedInfo(const PluginArchiveInfo& info) {
        const auto* p = reinterpret_cast<const uint8_t*>(&info);
        for (size_t i = 0; i < sizeof info; ++i) {
            if (p[i] != kUntouched) return false;
        }
        return true;
    }

    // An archive file that is open cannot be renamed on Windows (the reader
    // shares it for reading only); elsewhere the rename always succeeds.
    static bool ClosedOnWindows(const std::string& path) {
        std::error_code error;
        // The file is moved and moved back, so the caller's path stays valid. The second rename
        // has no error code and throws if the file cannot be put back, rather than leaving later
        // checks without it.
        fs::rename(path, path + ".moved", error);
        if (error) return false;
        fs::rename(path + ".moved", path);
        return true;
    }

    static PluginModule* module;
    static fs::path folder;
    // Counter values from the start of the current test. A test that provokes foreign frees on
    // purpose must raise foreignFrees itself before TearDown compares.
    uint32_t liveBlocks = 0;
    uint32_t foreignFrees = 0;
};

PluginModule* PluginModuleTest::module = nullptr;
fs::path PluginModuleTest::folder;

// The host heap's record of live blocks holds across many blocks freed in
// any order (a listing hands over one per member): every block it handed out
// goes back once, a second free or a pointer of its own is counted and
// ignored, and the live count returns to where it was.
TEST_F(PluginModuleTest, TheHostHeapAccountsForManyBlocksFreedInAnyOrder) {
    std::vector<void*> blocks;
    // Sizes run from 0 to 39, so 5,000 of the blocks have no bytes at all and must still be
    // counted as blocks.
    for (uint32_t i = 0; i < 200000; ++i) blocks.push_back(my_alloc(i % 40));
    EXPECT_EQ(core_live_blocks(), liveBlocks + blocks.size());
    // The fixed seed repeats the same order from run to run, so a failure can be reproduced.
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
    const uint32_t foreign = foreignFrees;
    for (size_t i = 0; i < blocks.size(); ++i) {
        my_free(blocks[i]);
        // The repeat follows at once, with no allocation in between that could be given the same
        // address and turn it into a valid free. It happens for i = 0, 1000, up to 199,000: 200
        // times, which with the stack pointer below makes 201 foreign frees.
        if (i % 1000 == 0) my_free(blocks[i]);  // a second time
    }
    int own = 0;
    my_free(&own);
    EXPECT_EQ(core_foreign_frees(), foreign + blocks.size() / 1000 + 1);
    EXPECT_EQ(core_live_blocks(), liveBlocks);
    foreignFrees = core_foreign_frees();  // those were this test's own
}

TEST_F(PluginModuleTest, DescriptionAndType) {
    const char* description = module->GetPluginInfo();
    const uint8_t expected[] = {0x47, 0x43, 0x41, 0x20, 0xBD, 0xE2, 0xB0, 0xFC, 0xB2, 0xE5,
                                0xBC, 0xFE, 0x28, 0x2A, 0x2E, 0x67, 0x63, 0x61, 0x29, 0x00};
    // The comparison covers the closing zero byte too, so a longer description that merely starts
    // with these bytes fails.
    ASSERT_EQ(std::memcmp(description, expected, sizeof expected), 0);
    // The same address on a second call means the text is not built anew for each caller.
    EXPECT_EQ(module->GetPluginInfo(), description);
    EXPECT_EQ(module->GetPluginType(), 1);
}

TEST_F(PluginModuleTest, ListingHandsOverNamesAndTouchesOnlyItsFields) {
    const std::string path = MakeArchive("plain.gca", PlainMembers(), SmallBlocks());
    const PluginFileRequest request = Request(path);
    PluginArchiveInfo info = FreshInfo();
    // Taken after the archive is written and before the listing, so the difference below is what
    // the listing alone handed over.
    const uint32_t before = core_live_blocks();

    ASSERT_EQ(module->GetFileInfo(&request, &info), 1);
    EXPECT_EQ(info.memberCount, 3u);
    EXPECT_EQ(core_live_blocks(), before + 4) << "the array and one block per name";
    EXPECT_EQ(info.kind, 2u);
    // The banner is not among the four blocks counted above and TakeNames does not free it: the
    // host must only read it.
    ASSERT_NE(info.banner, nullptr);
    EXPECT_GT(std::strlen(info.banner), 0u);
    // These fields belong to the host. They must still hold the fill, which read as a 32-bit word
    // is 0xCDCDCDCD.
    for (uint8_t b : info.hostArea) ASSERT_EQ(b, kUntouched);
    EXPECT_EQ(info.hostWord, 0xCDCDCDCDu);

    const std::vector<std::string> names = TakeNames(info);
    // Names arrive in archive order and as raw Shift-JIS bytes, without conversion or a changed
    // separator.
    const std::vector<std::string> expected = {"readme.txt", "docs\\\x95\x5C\x8E\x86.txt", "empty"};
    EXPECT_EQ(names, expected);
}

TEST_F(PluginModuleTest, ZeroMemberArchiveGetsTheZeroByteBlock) {
    const std::string path = MakeArchive("none.gca", {});
    const PluginFileRequest request = Request(path);
    PluginArchiveInfo info = FreshInfo();
    const uint32_t allocations = core_total_allocations();

    ASSERT_EQ(module->GetFileInfo(&request, &info), 1);
    EXPECT_EQ(info.memberCount, 0u);
    // Even an empty listing hands over an array pointer, made by one allocation of size 0, so the
    // host can free it without looking at the count first.
    ASSERT_NE(info.memberNames, nullptr);
    EXPECT_EQ(core_total_allocations(), allocations + 1);
    EXPECT_EQ(core_last_allocation_size(), 0u);
    my_free(info.memberNames);
}

TEST_F(PluginModuleTest, ListingLeavesNothingOpen) {
    const std::string path = MakeArchive("plain.gca", PlainMembers(), SmallBlocks());
    const PluginFileRequest request = Request(path, 0);
    PluginArchiveInfo info = FreshInfo();
    ASSERT_EQ(module->GetFileInfo(&request, &info), 1);
    TakeNames(info);
    EXPECT_TRUE(ClosedOnWindows(path));

    const uint32_t allocations = core_total_allocations();
    const uint32_t live = core_live_blocks();
    module->ReleaseAll();  // nothing cached: nothing to free
    EXPECT_EQ(core_live_blocks(), live);
    // The text of readme.txt is 23 bytes long. The one allocation this call makes is the copy of
    // the path, which shows that the listing had not left an archive cached for it.
    EXPECT_EQ(module->GetFileData(&request, nullptr), 23u);
    EXPECT_EQ(core_total_allocations(), allocations + 1) << "the path cached by a new open";
}

TEST_F(PluginModuleTest, ArchiveStaysOpenForTheSamePathOnly) {
    const std::vector<WriterMember> members = PlainMembers();
    const std::string first = MakeArchive("plain.gca", members, SmallBlocks());
    const std::string second = MakeArchive("other.gca", {Member("x", "other archive")});
    const uint32_t allocations = core_total_allocations();

    EXPECT_EQ(Fetch(Request(first, 1)), members[1].data);
    EXPECT_EQ(Fetch(Request(first, 0)), members[0].data);
    // Each Fetch makes two calls, and only the first of the four copies the path. Allocations in
    // the host's heap thus serve as a count of opens throughout these tests.
    EXPECT_EQ(core_total_allocations(), allocations + 1) << "one open for four calls";
#if defined(_WIN32)
    EXPECT_FALSE(ClosedOnWindows(first)) << "kept open for the next request";
#endif

    EXPECT_EQ(Fetch(Request(second, 0)), Bytes("other archive"));
    EXPECT_EQ(core_total_allocations(), allocations + 2);
    // Two paths have been copied by now but one block is live, so the first copy was freed when
    // the second archive took its place.
    EXPECT_EQ(core_live_blocks(), liveBlocks + 1) << "only the latest path stays cached";
    EXPECT_TRUE(ClosedOnWindows(first));
}

// The cached path is compared as it is spelt, not by the file it leads to. A different spelling
// replaces the cached one even if it names the same file or no file at all.
TEST_F(PluginModuleTest, OtherSpellingsOfThePathReopen) {
    const std::string path = MakeArchive("Spelling.gca", {Member("m", "spelt")});
    std::string slashes = path, upper = path;
    // Swaps both kinds of slash, so the spelling changes whichever one the platform uses.
    for (char& c : slashes) c = c == '\\' ? '/' : c == '/' ? '\\' : c;
    // "Spelling.gca" has 12 characters, so just the file name changes case and the folder keeps
    // its spelling.
    upper.replace(upper.size() - 12, 12, "SPELLING.GCA");
    const std::string spellings[] = {slashes, upper};
    for (const std::string& other : spellings) {
        const PluginFileRequest a = Request(path), b = Request(other);
        ASSERT_EQ(module->GetFileData(&a, nullptr), 5u);
        const uint32_t allocations = core_total_allocations();
        module->GetFileData(&b, nullptr);  // may or may not name the same file here
        // One allocation for the other spelling and a second for going back to the first: a single
        // path is remembered at a time.
        EXPECT_EQ(core_total_allocations(), allocations + 1) << other;
        EXPECT_EQ(module->GetFileData(&a, nullptr), 5u);
        EXPECT_EQ(core_total_allocations(), allocations + 2) << other;
    }
}

TEST_F(PluginModuleTest, EarlierPassphraseKeysMembersButNotHeaders) {
    WriterOptions data;
    data.encryptData = true;
    data.passphrase = "open sesame";
    WriterOptions header = data;
    header.encipherHeader = true;
    const std::string members =
        MakeArchive("data.gca", {Member("secret", "enciphered bytes")}, data);
    const std::string sealed = MakeArchive("sealed.gca", {Member("hidden", "x")}, header);

    PluginArchiveInfo info = FreshInfo();
    // This keyed listing has to come first. It leaves the passphrase in the module, and the
    // request with an empty one below relies on that to decipher the member.
    const PluginFileRequest keyed = Request(members, 0, "open sesame");
    ASSERT_EQ(module->GetFileInfo(&keyed, &info), 1);
    TakeNames(info);

    EXPECT_EQ(Fetch(Request(members, 0, "")), Bytes("enciphered bytes"));
    // An enciphered header needs the passphrase in the request itself; the remembered one is not
    // tried. The failed call leaves info as it was, so the next listing can use it without a new
    // fill.
    const PluginFileRequest noPassphrase = Request(sealed, 0, "");
    info = FreshInfo();
    EXPECT_EQ(module->GetFileInfo(&noPassphrase, &info), 0);
    EXPECT_TRUE(UntouchedInfo(info));
    const PluginFileRequest withPassphrase = Request(sealed, 0, "open sesame");
    ASSERT_EQ(module->GetFileInfo(&withPassphrase, &info), 1);
    TakeNames(info);
}

TEST_F(PluginModuleTest, IndexOutOfRangeDeliversNothing) {
    const std::string path = MakeArchive("plain.gca", PlainMembers(), SmallBlocks());
    // Indexes start at 0 and the archive has three members, so 3 is the first one past the end.
    // The extreme values would expose an index that is scaled or converted before it is checked.
    for (int32_t index : {-1, 3, 4, INT32_MAX, INT32_MIN}) {
        const PluginFileRequest request = Request(path, index);
        std::vector<uint8_t> buffer(64, kUntouched);
        EXPECT_EQ(module->GetFileData(&request, nullptr), 0u) << index;
        EXPECT_EQ(module->GetFileData(&request, buffer.data()), 0u) << index;
        EXPECT_TRUE(Untouched(buffer)) << index;
    }
}

TEST_F(PluginModuleTest, DeclinedAndFailedOpensDeliverNothing) {
    const std::string path = MakeArchive("plain.gca", PlainMembers(), SmallBlocks());
    const std::string missing = PathOf("missing.gca");
    const PluginFileRequest declined = Request(path, 0, "", 1);
    PluginArchiveInfo info = FreshInfo();
    EXPECT_EQ(module->GetFileInfo(&declined, &info), 0);
    EXPECT_TRUE(UntouchedInfo(info));

    std::vector<uint8_t> buffer(64, kUntouched);
    EXPECT_EQ(module->GetFileData(&declined, buffer.data()), 0u);
    // Same path: the cached (declined) open is reused, the flag is not read again.
    const PluginFileRequest accepted = Request(path, 0);
    EXPECT_EQ(module->GetFileData(&accepted, buffer.data()), 0u);
    // Asking for another path, even a missing one, pushes the declined open out of the cache.
    // Without this step the last Fetch would still be answered from it and get nothing.
    const PluginFileRequest absent = Request(missing, 0);
    EXPECT_EQ(module->GetFileData(&absent, buffer.data()), 0u);
    EXPECT_TRUE(Untouched(buffer));
    EXPECT_EQ(Fetch(accepted), Bytes("hello from the archive\n")) << "another path reopens";
}

// A member whose data fail leaves its archive open: the next member of it is
// delivered without the archive being opened again (which would copy the path
// once more), and another archive works as ever.
TEST_F(PluginModuleTest, DamagedDataEndsTheRequestAndTheNextOneWorks) {
    const std::string path = MakeArchive("plain.gca", PlainMembers(), SmallBlocks());
    const std::string damaged = PathOf("damaged.gca");
    fs::copy_file(path, damaged, fs::copy_options::overwrite_existing);
    // The member "empty" stores no data, so the cut falls on the long text at index 1. The list of
    // members and the data of readme.txt are still whole, as the listing and the later Fetch show.
    fs::resize_file(damaged, fs::file_size(damaged) - 200);  // the last member's blocks run short

    const PluginFileRequest request = Request(damaged, 1);
    PluginArchiveInfo info = FreshInfo();
    ASSERT_EQ(module->GetFileInfo(&request, &info), 1);
    TakeNames(info);
    const uint32_t size = module->GetFileData(&request, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> buffer(size, kUntouched);
    EXPECT_EQ(module->GetFileData(&request, buffer.data()), 0u) << "the reader threw";
    // The one block above the baseline is the copied path: the archive is still held after the
    // failure. The unchanged allocation count after the next Fetch confirms that it was not opened
    // again.
    EXPECT_EQ(core_live_blocks(), liveBlocks + 1) << "the damaged archive is no longer cached";
    const uint32_t allocations = core_total_allocations();
    EXPECT_EQ(Fetch(Request(damaged, 0)), PlainMembers()[0].data);
    EXPECT_EQ(core_total_allocations(), allocations) << "the archive was opened again";
    EXPECT_EQ(Fetch(Request(path, 1)), PlainMembers()[1].data);
}

TEST_F(PluginModuleTest, HostHeapFailuresLeakNothing) {
    const std::string path = MakeArchive("plain.gca", PlainMembers(), SmallBlocks());
    const PluginFileRequest request = Request(path, 0);
    // The number is how many allocations succeed before one fails: 0 stops at the array, 1 at the
    // first name, 3 at the last. Blocks already made must be given back, and info must stay
    // untouched, so its fields may be filled only once all four blocks exist.
    for (int32_t succeed = 0; succeed < 4; ++succeed) {  // array, then each of the 3 names
        core_fail_after(succeed);
        PluginArchiveInfo info = FreshInfo();
        EXPECT_EQ(module->GetFileInfo(&request, &info), 0) << succeed;
        EXPECT_TRUE(UntouchedInfo(info)) << succeed;
        EXPECT_EQ(core_live_blocks(), liveBlocks) << succeed;
    }
    core_fail_after(0);  // no room for the cached path
    std::vector<uint8_t> buffer(64, kUntouched);
    EXPECT_EQ(module->GetFileData(&request, buffer.data()), 0u);
    EXPECT_TRUE(Untouched(buffer));
    core_fail_after(-1);
    // Unlike a declined open, a failed copy of the path is not remembered: the same path works as
    // soon as the heap does.
    EXPECT_EQ(Fetch(request), Bytes("hello from the archive\n"));
}

// Ordinary archives of every level, coded on several threads, deliver every
// member through the plug-in as the host asks for them.
TEST_F(PluginModuleTest, EveryLevelDeliversItsMembers) {
    std::vector<WriterMember> members = PlainMembers();
    members.push_back(Member("table.txt", test::LongText(3000)));
    for (int level = kStoreLevel; level <= kSmallestLevel; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        WriterOptions options;
        ApplyCompressionLevel(level, options);
        // These are the writer's threads; the archive they produce is then read back member by
        // member.
        options.threads = 4;
        const std::string path =
            MakeArchive("level" + std::to_string(level) + ".gca", members, options);
        for (size_t i = 0; i < members.size(); ++i) {
            EXPECT_TRUE(Fetch(Request(path, int32_t(i))) == members[i].data) << i;
        }
        module->ReleaseAll();
    }
}

TEST_F(PluginModuleTest, SolidMembersAreListedButNotDelivered) {
    WriterOptions solid;
    solid.variant = ArchiveVariant::Gca1;
    const std::string path = MakeArchive("solid.gca", PlainMembers(), solid);
    const PluginFileRequest request = Request(path, 0);
    PluginArchiveInfo info = FreshInfo();
    ASSERT_EQ(module->GetFileInfo(&request, &info), 1);
    EXPECT_EQ(TakeNames(info).size(), 3u);

    std::vector<uint8_t> buffer(23, kUntouched);
    // The return value alone does not prove delivery. For a solid member the call returns the full
    // size, 23, yet writes nothing into the buffer.
    EXPECT_EQ(module->GetFileData(&request, buffer.data()), 23u) << "the size is still told";
    EXPECT_TRUE(Untouched(buffer));
}

TEST_F(PluginModuleTest, MemberOfFourGibibytesTellsItsLowSizeOnly) {
    const std::string path = PathOf("huge.gca");
    test::WriteFileBytes(path, test::ClaimedSizeArchive("huge", (uint64_t{1} << 32) + 7));
    const PluginFileRequest request = Request(path, 0);
    std::vector<uint8_t> buffer(7, kUntouched);
    // The size is returned in 32 bits, so 4 GiB + 7 comes out as 7. The buffer has just those 7
    // bytes and must stay as it was, since no data of such a member are delivered.
    EXPECT_EQ(module->GetFileData(&request, nullptr), 7u);
    EXPECT_EQ(module->GetFileData(&request, buffer.data()), 7u);
    EXPECT_TRUE(Untouched(buffer));
}

TEST_F(PluginModuleTest, SampleArchiveOfTheDemoDeliversItsMembers) {
    const std::string path = DUV_SAMPLE_ARCHIVE;
    struct Expected {
        const char* name;
        uint32_t size;
        // The checksum is taken over the extracted bytes, so the contents are checked without
        // keeping the texts here.
        uint32_t crc;
    } expected[] = {
        {"readme.txt", 506, 0xF002F5D4},
        {"docs\\\x95\x5C\x8E\x86.txt", 99, 0x13645DEF},
        {"docs\\changes.txt", 3692, 0x281E454D},
    };
    const PluginFileRequest request = Request(path);
    PluginArchiveInfo info = FreshInfo();
    ASSERT_EQ(module->GetFileInfo(&request, &info), 1) << path;
    const std::vector<std::string> names = TakeNames(info);
    // Stops the test on a wrong count, because the loop below indexes names by position.
    ASSERT_EQ(names.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> bytes = Fetch(Request(path, i));
        EXPECT_EQ(names[size_t(i)], expected[i].name);
        EXPECT_EQ(bytes.size(), expected[i].size) << i;
        EXPECT_EQ(Crc32().Compute(bytes.data(), uint32_t(bytes.size())), expected[i].crc) << i;
    }
}

// --- Members of several blocks, decoded on threads inside the call ---------

// ThreadSanitizer starts a thread of its own once the first thread is made.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kSanitizerThreads = 1;
#else
constexpr size_t kSanitizerThreads = 0;
#endif

// Threads of this process (Linux only; elsewhere 0).
size_t ProcessThreads() {
#if defined(__linux__)
    size_t n = 0;
    // The folder has one entry per thread, named by its number; the entries that start with a dot
    // are "." and "..". If it cannot be opened the count is 0.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
#else
    // With 0 before and after a call, the comparison of thread counts passes and checks nothing on
    // these platforms.
    return 0;
#endif
}

// Block 0 "abc" leaves the context "ab" at position 2; after a stored block of
// a mebibyte, the last block's match reads that entry, which it never set: a
// member the writer would never make, whose bytes depend on the table the
// reader carries from block to block.
std::vector<uint8_t> DependentMemberData(std::vector<uint8_t>* expected) {
    constexpr uint32_t kPlainWord = 0x00005600;
    // Builds one coded block from the last column of the sorted rotations, the row of the original
    // text and the match steps. For "abc" the sorted rotations are abc, bca, cab: last column
    // "cab", row 0.
    auto block = [](const std::string& lastColumn, uint32_t primary, uint32_t size,
                    const std::vector<test::LzpStep>& steps) {
        std::vector<test::CodedSymbol> symbols;
        for (char c : lastColumn) symbols.push_back({uint8_t(c), 0});
        return test::BuildBlock(
            {kMagicParamBlock, size, uint32_t(lastColumn.size()), primary, kPlainWord},
            test::WriteSymbols(symbols, kPlainWord).coded, test::WriteLzp(steps));
    };
    std::vector<uint8_t> stored(kMaxBwtLength);
    // Multiples of 7 repeat every 256 bytes; the shifted term adds one every 512, so the pattern
    // as a whole repeats only after 131,072 bytes and misplaced data are easier to notice.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = uint8_t(i * 7 + (i >> 9));
    std::vector<uint8_t> data = block("cab", 0, 3, {{3, test::kNoMatch}});
    // The length is written out by hand, low byte first: 0x00100000 is 1,048,576. It has to agree
    // with the size of the stored bytes appended next.
    std::vector<uint8_t> storedBlock = {'G', 'C', 'F', '0', 0, 0, 0x10, 0};
    storedBlock.insert(storedBlock.end(), stored.begin(), stored.end());
    data.insert(data.end(), storedBlock.begin(), storedBlock.end());
    // Row 2 of the rotations abz, bza, zab gives the three literals "zab". The match after them
    // starts at position 2, the entry left by block 0, where this block has 'b'. Copying onward
    // from there repeats that 'b' for the remaining 64 of the 67 bytes.
    const std::vector<uint8_t> last = block("zab", 2, 67, {{3, 0}});
    data.insert(data.end(), last.begin(), last.end());
    *expected = Bytes("abc");
    expected->insert(expected->end(), stored.begin(), stored.end());
    for (char c : std::string("zab")) expected->push_back(uint8_t(c));
    expected->insert(expected->end(), 64, 'b');
    return data;
}

TEST_F(PluginModuleTest, MembersOfSeveralBlocksAreTheSequentialReadersBytes) {
    std::vector<WriterMember> members = {
        Member("big.txt", test::LongText(60000)), Member("small.txt", "a single block\n"),
        Member("dependent.bin", ""), Member("big2.txt", test::LongText(45000))};
    std::vector<uint8_t> dependent;
    const std::vector<uint8_t> dependentData = DependentMemberData(&dependent);
    // The writer gets the decoded bytes so that its record tells their real size, 3 + 1,048,576 +
    // 67 = 1,048,646. The packed bytes it makes from them are replaced below.
    members[2].data = dependent;
    // big.txt has 2,868,890 bytes and big2.txt 2,148,890, so neither fits into two blocks of the
    // largest size.
    ASSERT_GT(members[0].data.size(), 2 * kMaxBwtLength);
    for (bool encrypted : {false, true}) {
        // An explicit passphrase: an earlier test's one stays in the module.
        WriterOptions options;
        options.encryptData = encrypted;
        options.passphrase = "threads";
        GcaWriter writer(options);
        // Records and packed data come back separately, so one member's data can be exchanged
        // before the header is built from the records.
        GcaWriter::Parts parts = writer.WriteParts(members);
        // Our own blocks in place of the writer's for the dependent member.
        std::vector<uint8_t> own = dependentData;
        if (encrypted) {
            GcaCipher cipher;
            // The key depends on the member's name as well as the passphrase, so the replacement
            // must be enciphered under the name it will have in the archive.
            cipher.SetKey(MemberKey(options.passphrase, members[2].name));
            CipherInRuns(cipher, own.data(), own.size());
        }
        uint64_t start = 0;
        // Packed data lie one after another in member order, so the sizes of members 0 and 1 add
        // up to where member 2 begins.
        for (size_t i = 0; i < 2; ++i) start += parts.records[i].packedSize;
        std::vector<uint8_t> data(parts.data.begin(), parts.data.begin() + start);
        data.insert(data.end(), own.begin(), own.end());
        // Skips the writer's version of member 2 by its old packed size. The record may take the
        // new size only after this, or the copy would resume at the wrong place.
        data.insert(data.end(), parts.data.begin() + start + parts.records[2].packedSize,
                    parts.data.end());
        parts.records[2].packedSize = own.size();
        parts.data = data;
        const std::string path = PathOf(encrypted ? "threads-enc.gca" : "threads.gca");
        test::WriteFileBytes(path, writer.Assemble(writer.BuildHeader(parts), parts.data));

        // The reference: the sequential reader taking the same members in the
        // same order.
        GcaArchive reader;
        reader.AllocateBuffers();
        reader.SetPath(ByteString(path));
        reader.SetPassphrase("threads");
        reader.SetUsePassphrase(1);
        ASSERT_EQ(reader.OpenArchive(), 1);
        // Members 2 and 0 are asked for twice, each time after a different member, so state that
        // wrongly passes from one request to the next would show as a difference.
        const int32_t order[] = {0, 2, 1, 3, 2, 0};
        core_set_owner_thread();
        const size_t threadsBefore = ProcessThreads();
        for (int32_t i : order) {
            std::vector<uint8_t> expected(reader.GetEntrySize(i));
            int32_t extracted = 0;
            // An exception leaves extracted at 0. The module is then expected to report the same
            // failure by returning 0 instead of throwing.
            try {
                extracted = reader.ExtractToBuffer(i, expected.data());
            } catch (...) {
            }
            const PluginFileRequest request = Request(path, i, "threads");
            std::vector<uint8_t> bytes(expected.size(), 0);
            const uint32_t delivered = module->GetFileData(&request, bytes.data());
            EXPECT_EQ(delivered, extracted != 0 ? uint32_t(expected.size()) : 0u) << i;
            if (extracted != 0) {
                EXPECT_TRUE(bytes == expected) << i;
            }
            EXPECT_LE(ProcessThreads(), threadsBefore + kSanitizerThreads)
                << "no thread outlives the call";
        }
        EXPECT_EQ(core_other_thread_calls(), 0u) << "only the calling thread uses core.dll";
        // Agreement with the reader is not enough, as both could be wrong in the same way. These
        // two compare with the source bytes, for member 2 the ones worked out by hand.
        EXPECT_TRUE(members[0].data == Fetch(Request(path, 0, "threads")));
        EXPECT_TRUE(members[2].data == Fetch(Request(path, 2, "threads")));
    }
}

// A damaged block in a member of several blocks ends the request as the
// sequential reader's exception does, and the next request works.
TEST_F(PluginModuleTest, ADamagedMemberOfSeveralBlocksDeliversNothing) {
    const std::vector<WriterMember> members = {Member("big.txt", test::LongText(60000)),
                                               Member("after.txt", "after\n")};
    const std::string path = MakeArchive("big.gca", members);
    core_set_owner_thread();
    std::vector<uint8_t> file;
    {
        // The inner scope closes the file before the damaged copy is written.
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An exclusive-or with a value other than zero is sure to change the byte. The middle of the
    // file falls in the data of big.txt, as after.txt adds just six bytes of text.
    file[file.size() / 2] ^= 0x55;
    const std::string damaged = PathOf("big-damaged.gca");
    test::WriteFileBytes(damaged, file);
    const PluginFileRequest request = Request(damaged, 0);
    // The size comes from the member's record, which the damage has not reached, so it is still
    // told in full although the data cannot be decoded.
    std::vector<uint8_t> buffer(module->GetFileData(&request, nullptr));
    ASSERT_EQ(buffer.size(), members[0].data.size());
    EXPECT_EQ(module->GetFileData(&request, buffer.data()), 0u);
    EXPECT_EQ(Fetch(Request(path, 0)), members[0].data);
    EXPECT_EQ(core_other_thread_calls(), 0u);
}

}  // namespace
}  // namespace duv
