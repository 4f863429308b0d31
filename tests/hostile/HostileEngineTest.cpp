// Every hostile fixture, and the unbroken twins of the block fixtures,
// through the extraction engine on one and three threads: each member gets
// the sequential reader's verdict, reason and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/EngineFixtures.h"
#include "hostile/HostileArchives.h"
#include "stream/GflException.h"

namespace duv::hostile {
namespace {

// Members a buffer of their declared size may be made for.
constexpr uint64_t kMostBytes = 1u << 20;

void ExpectEngineAgrees(const Bytes& file) {
    std::unique_ptr<test::EngineArchive> opened;
    try {
        opened = std::make_unique<test::EngineArchive>(file, "");
    } catch (const GflException&) {
        return;  // a header that fails to open has no member for either
    }
    test::EngineArchive& archive = *opened;
    if (archive.reader->IsHeaderRead() == 0) return;
    const uint32_t count = uint32_t(std::max(archive.reader->GetEntryCount(), 0));
    std::vector<uint32_t> members;
    for (uint32_t i = 0; i < count && members.size() < 64; ++i) {
        if (archive.reader->GetEntrySize(int32_t(i)) > kMostBytes) break;
        members.push_back(i);
    }
    const std::vector<test::Outcome> expected = archive.Sequential(members);
    for (unsigned threads : {1u, 3u}) {
        ReadResult run;
        const std::vector<test::Outcome> got = archive.Engine(members, threads, &run);
        EXPECT_TRUE(run.Ok()) << threads << " threads: " << run.message;
        ASSERT_EQ(got.size(), expected.size()) << threads << " threads";
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_TRUE(got[k] == expected[k])
                << threads << " threads, member " << members[k] << ": error " << int(got[k].error)
                << " (" << got[k].message << ") against " << int(expected[k].error) << " ("
                << expected[k].message << ")";
        }
    }
}

class HostileEngineTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileEngineTest, AgreesWithTheSequentialReader) {
    ExpectEngineAgrees(GetParam().archive);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileEngineTest, ::testing::ValuesIn(HostileCases()),
                         FixtureName());

TEST(HostileEngine, UnbrokenCounterpartsAgree) {
    for (const ValidArchive& a : BlockCounterparts()) {
        SCOPED_TRACE(a.name);
        ExpectEngineAgrees(a.archive);
    }
}

}  // namespace
}  // namespace duv::hostile
