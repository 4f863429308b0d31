// Every hostile fixture through the plug-in module, loaded by name beside the
// counting core.dll as its host loads it: the exports give their failure
// result, the host's buffer gets nothing past the member's size, and every
// block of the host's heap handed over is accounted for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/CoreCounters.h"
#include "host/PluginModule.h"
#include "hostile/HostileArchives.h"

namespace duv::hostile {
namespace {

constexpr uint8_t kUntouched = 0xCD;

class HostilePluginTest : public ::testing::TestWithParam<HostileCase> {
  protected:
    static void SetUpTestSuite() { module = new PluginModule; }
    static void TearDownTestSuite() {
        delete module;
        module = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(module->Loaded()) << module->Error();
        liveBlocks = core_live_blocks();
    }
    void TearDown() override {
        module->ReleaseAll();
        EXPECT_EQ(core_live_blocks(), liveBlocks) << "host heap blocks leaked";
    }

    static PluginModule* module;
    uint32_t liveBlocks = 0;
};

PluginModule* HostilePluginTest::module = nullptr;

void FreeNames(const PluginArchiveInfo& info) {
    for (uint32_t i = 0; i < info.memberCount; ++i) my_free(info.memberNames[i]);
    my_free(info.memberNames);
}

TEST_P(HostilePluginTest, ExportsFailCleanly) {
    const HostileCase& c = GetParam();
    TempArchive file(c.archive);
    const PluginFileRequest request{file.Path().c_str(), 0, "", 0};

    PluginArchiveInfo info;
    std::memset(&info, kUntouched, sizeof info);
    const int32_t listed = module->GetFileInfo(&request, &info);
    if (c.module == ModuleResult::ListFails) {
        EXPECT_EQ(listed, 0);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
        for (size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(bytes[i], kUntouched);
        uint8_t probe = kUntouched;
        EXPECT_EQ(module->GetFileData(&request, &probe), 0u);
        EXPECT_EQ(probe, kUntouched);
        return;
    }
    ASSERT_EQ(listed, 1);
    ASSERT_GE(info.memberCount, 1u);
    FreeNames(info);

    const uint32_t size = module->GetFileData(&request, nullptr);
    // A member declared far larger than its archive gets a small buffer: the
    // plug-in must refuse it before writing anything.
    const uint32_t room = size < (1u << 24) ? size : 16;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(room) + 1]);
    std::memset(buffer.get(), kUntouched, size_t(room) + 1);
    const uint32_t delivered = module->GetFileData(&request, buffer.get());
    if (c.module == ModuleResult::DataFails || c.module == ModuleResult::DataDamaged) {
        EXPECT_EQ(delivered, 0u);
    } else {
        EXPECT_EQ(delivered, size);
    }
    if (c.module != ModuleResult::DataFails) {
        for (uint32_t i = 0; i < room; ++i) ASSERT_EQ(buffer[i], kUntouched) << "byte " << i;
    }
    EXPECT_EQ(buffer[room], kUntouched) << "written past the member's size";
}

// Members whose data fail one after another leave the archive open: the
// request for the next member finds it cached (no new copy of the path on the
// host's heap, which every open makes) instead of reading and decoding the
// entry table again, and a good member after them reads as ever.
TEST_P(HostilePluginTest, FailingMembersLeaveTheArchiveOpenForTheNext) {
    const HostileCase& c = GetParam();
    if (c.readableMember < 0 || c.module != ModuleResult::DataDamaged) GTEST_SKIP();
    TempArchive file(c.archive);
    PluginFileRequest request{file.Path().c_str(), 0, "", 0};
    ASSERT_GT(module->GetFileData(&request, nullptr), 0u);
    const uint32_t allocations = core_total_allocations();
    for (int32_t i = 0; i <= c.readableMember; ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        request.memberIndex = i;
        const uint32_t size = module->GetFileData(&request, nullptr);
        std::vector<uint8_t> buffer(std::min<uint32_t>(size, 1u << 20) + 1, kUntouched);
        if (i < c.readableMember) {
            // Refused before a byte is written, so the small buffer is safe.
            EXPECT_EQ(module->GetFileData(&request, buffer.data()), 0u);
            EXPECT_EQ(buffer[0], kUntouched);
        } else {
            ASSERT_EQ(size, c.readableBytes.size());
            EXPECT_EQ(module->GetFileData(&request, buffer.data()), size);
            EXPECT_TRUE(std::equal(c.readableBytes.begin(), c.readableBytes.end(), buffer.begin()));
        }
        EXPECT_EQ(core_total_allocations(), allocations) << "the archive was opened again";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostilePluginTest, ::testing::ValuesIn(HostileCases()),
                         FixtureName());

}  // namespace
}  // namespace duv::hostile
