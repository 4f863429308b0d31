// Valid archives of every variant cut short: at every byte of the first 64
// and around every header boundary. Each cut must end in a clean failure of
// the open or of an extraction (result 0, GflException 5), never in a crash,
// and never in a full success: every archive here ends with bytes the reader
// needs.
#include <gtest/gtest.h>

#include <memory>

#include "host/CoreCounters.h"
#include "host/PluginModule.h"
#include "hostile/HostileArchives.h"
#include "stream/GflException.h"

namespace duv::hostile {
namespace {

// True when the archive opened and every member came out with its own bytes.
bool ReadsCompletely(const ValidArchive& a, const Bytes& bytes) {
    TempArchive file(bytes);
    auto reader = std::make_unique<GcaArchive>();
    reader->SetMessageHandler(&AnswerZero);
    reader->AllocateBuffers();
    reader->SetPath(ByteString(file.Path()));
    reader->SetUsePassphrase(1);
    try {
        if (reader->OpenArchive() == 0) return false;
        if (reader->GetEntryCount() != int32_t(a.members.size())) return false;
        for (size_t i = 0; i < a.members.size(); ++i) {
            Bytes out(a.members[i].size() + 1, 0);
            if (reader->GetEntrySize(int32_t(i)) != a.members[i].size()) return false;
            if (reader->ExtractToBuffer(int32_t(i), out.data()) == 0) return false;
            out.pop_back();
            if (out != a.members[i]) return false;
        }
    } catch (const GflException& e) {
        EXPECT_EQ(e.code, 5u) << "a cut archive can only run short";
        return false;
    }
    return true;
}

std::vector<size_t> Cuts(const Bytes& archive) {
    std::vector<size_t> cuts = HeaderBoundaries(archive);
    for (size_t n = 0; n < 64 && n < archive.size(); ++n) cuts.push_back(n);
    cuts.push_back(archive.size() - 1);
    return cuts;
}

class TruncationTest : public ::testing::TestWithParam<ValidArchive> {};

TEST_P(TruncationTest, EveryCutFailsCleanly) {
    const ValidArchive& a = GetParam();
    ASSERT_TRUE(ReadsCompletely(a, a.archive)) << "the uncut archive must read";
    for (size_t n : Cuts(a.archive)) {
        const Bytes cut(a.archive.begin(), a.archive.begin() + n);
        EXPECT_FALSE(ReadsCompletely(a, cut)) << "cut at " << n;
    }
}

// The same cuts through the module: listing and extraction fail or deliver
// nothing beyond the member's size, and the host's heap balances.
TEST_P(TruncationTest, ModuleSurvivesEveryCut) {
    const ValidArchive& a = GetParam();
    PluginModule module;
    ASSERT_TRUE(module.Loaded()) << module.Error();
    const uint32_t live = core_live_blocks();
    for (size_t n : Cuts(a.archive)) {
        TempArchive file(Bytes(a.archive.begin(), a.archive.begin() + n));
        PluginFileRequest request{file.Path().c_str(), 0, "", 0};
        PluginArchiveInfo info;
        if (module.GetFileInfo(&request, &info) == 1) {
            for (uint32_t i = 0; i < info.memberCount; ++i) my_free(info.memberNames[i]);
            my_free(info.memberNames);
        }
        for (int32_t i = 0; i < int32_t(a.members.size()); ++i) {
            request.memberIndex = i;
            const uint32_t size = module.GetFileData(&request, nullptr);
            ASSERT_LE(size, a.members[size_t(i)].size()) << "cut at " << n;
            Bytes out(size_t(size) + 1, 0xCD);
            module.GetFileData(&request, out.data());
            EXPECT_EQ(out.back(), 0xCD) << "cut at " << n << ": written past the member";
        }
        module.ReleaseAll();
    }
    EXPECT_EQ(core_live_blocks(), live);
}

INSTANTIATE_TEST_SUITE_P(Variants, TruncationTest, ::testing::ValuesIn(ValidArchives()),
                         FixtureName());

}  // namespace
}  // namespace duv::hostile
