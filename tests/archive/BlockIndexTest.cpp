// The solid block index on the writer's archives (members starting inside
// blocks, one empty, one spanning many), and why the reader refuses a header.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "archive/BlockIndex.h"
#include "archive/GcaArchive.h"
#include "stream/ByteSource.h"
#include "stream/LittleEndian.h"
#include "writer/GcaWriter.h"

namespace duv {
namespace {

using test::AnswerZero;
using test::Bytes;
using test::TextLike;

// The solid flag reaches the writer only for Gca3. kSolidCoded is Gca1, so options.solid stays
// false there, and the archive must still give a solid index.
struct Case {
    const char* name;
    ArchiveVariant variant;
    bool solid, compress, encrypt;
    uint32_t blockSize;
};

// Solid, coded, in blocks of 0x1000.
const Case kSolidCoded = {"solid coded", ArchiveVariant::Gca1, true, true, false, 0x1000};

// Sizes chosen so solid members start inside blocks, one is empty and one
// spans many blocks.
const size_t kSizes[] = {0x2345, 0x800, 0, 0x5000, 17, 0x1801};

// Fields are destroyed in reverse order, so the file bytes the source was built on go last. Keep
// file first when adding fields.
struct Opened {
    Bytes file;
    std::shared_ptr<const ByteSource> source;
    std::unique_ptr<GcaArchive> reader = std::make_unique<GcaArchive>();
    std::vector<Bytes> expected;  // what ExtractMember writes
};

// Writes one member for each entry of kSizes and extracts them all in order, so the caller's
// reader has already been through the whole archive. The checks are EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value; after a failure it goes on and still
// returns.
std::unique_ptr<Opened> Open(const Case& c) {
    WriterOptions options;
    options.variant = c.variant;
    options.solid = c.solid && c.variant == ArchiveVariant::Gca3;
    options.forward = c.variant == ArchiveVariant::Gca3;
    options.compressData = c.compress;
    options.encryptData = c.encrypt;
    options.passphrase = "block index";
    options.blockSize = c.blockSize;
    std::vector<WriterMember> members;
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        WriterMember member;
        member.name = "m" + std::to_string(i);
        member.data = TextLike(kSizes[i], uint32_t(i + 1));
        members.push_back(std::move(member));
    }
    auto opened = std::make_unique<Opened>();
    opened->file = GcaWriter(options).WriteToMemory(members);
    opened->source = std::make_shared<MemoryByteSource>(opened->file.data(), opened->file.size());
    GcaArchive& reader = *opened->reader;
    reader.SetMessageHandler(&AnswerZero);
    reader.SetPassphrase(options.passphrase);
    reader.SetUsePassphrase(1);
    reader.AllocateBuffers();
    reader.SetSource(opened->source);
    EXPECT_EQ(reader.OpenArchive(), 1);
    for (size_t i = 0; i < members.size(); ++i) {
        // Member 2 has size 0, so its buffer is empty and data() may be null; extraction must
        // still return 1.
        Bytes out(kSizes[i]);
        EXPECT_EQ(reader.ExtractToBuffer(int32_t(i), out.data()), 1);
        EXPECT_EQ(out, members[i].data) << i;
        opened->expected.push_back(out);
    }
    return opened;
}

// The sizes add up to 0x9357 bytes, so blocks of 0x1000 make ten: blocks 0 to 8 are full and block
// 9 holds the last 0x357.
TEST(BlockIndex, FindsTheBlockOfEveryOffset) {
    auto opened = Open(kSolidCoded);
    auto index = opened->reader->SolidIndex();
    ASSERT_NE(index, nullptr);
    uint64_t total = 0;
    for (size_t s : kSizes) total += s;
    ASSERT_EQ(index->DecodedSize(), total);
    for (size_t k = 0; k < index->BlockCount(); ++k) {
        const BlockEntry& b = index->Block(k);
        EXPECT_EQ(b.decodedOffset, uint64_t(k) * 0x1000) << k;
        // Both ends of each block are looked up: block 2 covers 0x2000 to 0x2FFF, and 0x3000
        // already belongs to block 3.
        EXPECT_EQ(index->FindBlock(b.decodedOffset), k);
        EXPECT_EQ(index->FindBlock(b.decodedOffset + b.decodedSize - 1), k);
    }
    // The offset just past the last byte lies in no block, which FindBlock reports as the block
    // count.
    EXPECT_EQ(index->FindBlock(total), index->BlockCount());
    // Member 1 starts 0x2345 bytes in: block 2 at 0x345.
    EXPECT_EQ(index->MemberBlock(1), 2u);
    EXPECT_EQ(index->MemberOffsetInBlock(1), 0x345u);
}

TEST(ReaderOpenError, NamesWhyTheHeaderWasRefused) {
    WriterOptions options;
    options.encipherHeader = true;
    options.passphrase = "right";
    WriterMember member;
    member.name = "a";
    member.data = TextLike(100, 1);
    Bytes file = GcaWriter(options).WriteToMemory({member});
    auto source = std::make_shared<MemoryByteSource>(file.data(), file.size());
    // A passphrase that is set but not switched on counts as missing, so the first case holds the
    // right one and still expects PassphraseNeeded.
    struct {
        int32_t usePassphrase;
        const char* passphrase;
        ReadError expected;
    } cases[] = {
        {0, "right", ReadError::PassphraseNeeded},
        {1, "wrong", ReadError::WrongPassphrase},
        {1, "right", ReadError::None},
    };
    for (const auto& c : cases) {
        GcaArchive reader;
        reader.SetUsePassphrase(c.usePassphrase);
        reader.SetPassphrase(c.passphrase);
        reader.SetSource(source);
        EXPECT_EQ(reader.OpenArchive(), c.expected == ReadError::None ? 1 : 0);
        EXPECT_EQ(reader.GetOpenError(), c.expected) << c.passphrase;
    }
    Bytes damaged = file;
    // The word at offset 12 is the header's size counted from the start of the file, so headerSize
    // - 1 is the index of its last byte.
    const uint32_t headerSize = LittleEndian::Load32(file.data() + 12);
    damaged[headerSize - 1] ^= 1;  // the header block's trailing CRC-32
    GcaArchive reader;
    reader.SetUsePassphrase(1);
    reader.SetPassphrase("right");
    reader.SetSource(std::make_shared<MemoryByteSource>(damaged.data(), damaged.size()));
    EXPECT_EQ(reader.OpenArchive(), 0);
    EXPECT_EQ(reader.GetOpenError(), ReadError::HeaderCrc);
    // The same reader goes on without a reset, so each failed open has to replace the error left
    // by the one before.
    reader.SetPath("no such archive.gca");
    EXPECT_EQ(reader.OpenArchive(), 0);
    EXPECT_EQ(reader.GetOpenError(), ReadError::Io);
    // Only four bytes are given and the language zeroes the other 16, so the header size at offset
    // 12 reads as 0.
    const uint8_t garbage[20] = {'G', 'C', 'A', '0'};
    reader.SetSource(std::make_shared<MemoryByteSource>(garbage, sizeof garbage));
    EXPECT_EQ(reader.OpenArchive(), 0);
    EXPECT_EQ(reader.GetOpenError(), ReadError::Corrupt);
}

}  // namespace
}  // namespace duv
