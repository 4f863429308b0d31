// Every hostile fixture through the reader: the broken limit gives its clean
// failure (a failed open, GflException code 5 or 6, a refused extraction),
// never a crash or a read outside a buffer. The reader answers 0 to every
// message, so only the limit under test can stop it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "CountingSource.h"
#include "archive/ArchiveBlockSource.h"
#include "archive/BlockCache.h"
#include "archive/RandomAccessReader.h"
#include "hostile/HostileArchives.h"
#include "stream/ByteSource.h"
#include "stream/GflException.h"

namespace duv::hostile {
namespace {

constexpr uint8_t kUntouched = 0xCD;

class HostileReaderTest : public ::testing::TestWithParam<HostileCase> {};

// The archive's bytes, counting what is read of them.
// The code of the GflException that f throws, or nothing when it returns.
template <typename F>
std::optional<uint32_t> ThrownCode(F f) {
    try {
        f();
    } catch (const GflException& e) {
        return e.code;
    }
    return std::nullopt;
}

// The mount's random access refuses the member from the same check, before
// it indexes or allocates anything for it, and reads the sound one.
void ExpectRandomAccessRefuses(const HostileCase& c, std::shared_ptr<const CountingSource> source,
                               std::shared_ptr<const ArchiveIndex> snapshot) {
    ArchiveBlockSource blocks(source, snapshot, 1);
    BlockCache cache(1 << 20);
    RandomAccessReader random(blocks, cache);
    const uint64_t readBefore = source->bytesRead;
    uint8_t piece[16];
    EXPECT_THROW(random.Read(0, 0, piece, sizeof piece), DamagedBlock);
    EXPECT_THROW(random.Read(0, 5, piece, sizeof piece), DamagedBlock);
    EXPECT_EQ(source->bytesRead, readBefore) << "member data read";
    if (c.readableMember < 0 || snapshot->solid) return;
    Bytes out(c.readableBytes.size());
    EXPECT_EQ(random.Read(c.readableMember, 0, out.data(), out.size()), out.size());
    EXPECT_EQ(out, c.readableBytes);
}

TEST_P(HostileReaderTest, FailsCleanly) {
    const HostileCase& c = GetParam();
    TempArchive file(c.archive);
    auto reader = std::make_unique<GcaArchive>();
    reader->SetMessageHandler(&AnswerZero);
    reader->AllocateBuffers();
    reader->SetPath(ByteString(file.Path()));
    reader->SetUsePassphrase(1);
    // A damaged member is refused from its entry alone: count the bytes read.
    auto counted = std::make_shared<CountingSource>(c.archive);
    if (c.reader == ReaderResult::ExtractDamaged) reader->SetSource(counted);

    int32_t opened = 0;
    std::optional<uint32_t> openCode = ThrownCode([&] { opened = reader->OpenArchive(); });
    switch (c.reader) {
        case ReaderResult::OpenFails:
            EXPECT_FALSE(openCode.has_value());
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(reader->IsHeaderRead(), 0);
            return;
        case ReaderResult::OpenThrows5:
        case ReaderResult::OpenThrows6:
            EXPECT_EQ(openCode, c.reader == ReaderResult::OpenThrows5 ? 5u : 6u);
            EXPECT_EQ(reader->IsHeaderRead(), 0);
            return;
        default:
            break;
    }
    ASSERT_FALSE(openCode.has_value());
    ASSERT_EQ(opened, 1);
    if (c.reader == ReaderResult::OpensEmpty) {
        EXPECT_LE(reader->GetEntryCount(), 0);
        EXPECT_EQ(reader->GetEntryName(0), "");
        EXPECT_EQ(reader->ExtractToBuffer(0, nullptr), 0);
        return;
    }
    ASSERT_GE(reader->GetEntryCount(), 1);
    const uint64_t size = reader->GetEntrySize(0);
    const size_t room = size < (1u << 24) ? size_t(size) : 16;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[room + 1]);
    std::memset(buffer.get(), kUntouched, room + 1);
    int32_t extracted = -1;
    const uint64_t readBefore = counted->bytesRead;
    std::optional<uint32_t> code =
        ThrownCode([&] { extracted = reader->ExtractToBuffer(0, buffer.get()); });
    switch (c.reader) {
        case ReaderResult::ExtractThrows5:
            EXPECT_EQ(code, 5u);
            break;
        case ReaderResult::ExtractDamaged:
            EXPECT_EQ(code, 5u);
            EXPECT_EQ(counted->bytesRead, readBefore) << "member data read";
            for (size_t i = 0; i < room; ++i) ASSERT_EQ(buffer[i], kUntouched) << "byte " << i;
            // Random access refuses it from the same check.
            ExpectRandomAccessRefuses(c, counted, reader->Snapshot());
            break;
        case ReaderResult::ExtractThrows6:
            EXPECT_EQ(code, 6u);
            break;
        default:
            EXPECT_FALSE(code.has_value());
            EXPECT_EQ(extracted, 0);
            for (size_t i = 0; i < room; ++i) ASSERT_EQ(buffer[i], kUntouched) << "byte " << i;
            break;
    }
    EXPECT_EQ(buffer[room], kUntouched) << "written past the member's size";
    // The reader stays usable: the same archive opens again, and a sound
    // member beside the broken one reads.
    EXPECT_EQ(reader->OpenArchive(), 1);
    if (c.readableMember >= 0) {
        Bytes out(c.readableBytes.size());
        ASSERT_EQ(reader->ExtractToBuffer(c.readableMember, out.data()), 1);
        EXPECT_EQ(out, c.readableBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileReaderTest, ::testing::ValuesIn(HostileCases()),
                         FixtureName());

}  // namespace
}  // namespace duv::hostile

namespace duv::hostile {
namespace {

TEST(HostileFixtures, UnbrokenCounterpartsRead) {
    for (const ValidArchive& a : BlockCounterparts()) {
        SCOPED_TRACE(a.name);
        TempArchive file(a.archive);
        auto reader = std::make_unique<GcaArchive>();
        reader->AllocateBuffers();
        reader->SetPath(ByteString(file.Path()));
        ASSERT_EQ(reader->OpenArchive(), 1);
        Bytes out(a.members[0].size());
        ASSERT_EQ(reader->ExtractToBuffer(0, out.data()), 1);
        EXPECT_EQ(out, a.members[0]);
    }
}

}  // namespace
}  // namespace duv::hostile
