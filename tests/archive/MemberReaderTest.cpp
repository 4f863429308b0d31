// MemberReader against the sequential reader: for archives of every kind the
// writer makes (stored, coded, enciphered, solid with members starting inside
// blocks), reading a member in order, in random pieces after random seeks,
// and from several threads at once gives exactly the bytes ExtractMember
// writes. Damage shows as the ReadFailure of its kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFixtures.h"
#include "archive/BlockIndex.h"
#include "archive/GcaArchive.h"
#include "archive/MemberReader.h"
#include "stream/ByteSource.h"
#include "stream/LittleEndian.h"
#include "stream/MemoryStream.h"
#include "stream/ReadFailure.h"
#include "writer/GcaWriter.h"

namespace duv {
namespace {

using test::AnswerZero;
using test::Bytes;
using test::TextLike;

// The parameter of the MemberReaderCase tests. The name also becomes part of the test name, so it
// must stay unique once its spaces are replaced.
struct Case {
    const char* name;
    ArchiveVariant variant;
    bool solid, compress, encrypt;
    uint32_t blockSize;
};

// The damage and block index tests pick rows by position, [2] for coded and [4] for solid coded,
// so new rows belong at the end.
const Case kCases[] = {
    {"stored", ArchiveVariant::Gca0, false, false, false, 0x1000},
    {"stored enciphered", ArchiveVariant::Gca0, false, false, true, 0x1000},
    {"coded", ArchiveVariant::Gca0, false, true, false, 0x1000},
    {"coded enciphered", ArchiveVariant::Gca0, false, true, true, 0x1000},
    {"solid coded", ArchiveVariant::Gca1, true, true, false, 0x1000},
    {"solid enciphered", ArchiveVariant::Gca1, true, true, true, 0x1000},
    {"solid stored blocks enciphered", ArchiveVariant::Gca1, true, false, true, 0x800},
    {"gca3 solid coded", ArchiveVariant::Gca3, true, true, false, 0x1000},
};

// Sizes chosen so solid members start inside blocks, one is empty and one
// spans many blocks.
const size_t kSizes[] = {0x2345, 0x800, 0, 0x5000, 17, 0x1801};

// Keeps the archive bytes, the source made from them and the reader together, so that a test can
// hold all three for as long as its MemberReaders run.
struct Opened {
    Bytes file;
    std::shared_ptr<const ByteSource> source;
    std::unique_ptr<GcaArchive> reader = std::make_unique<GcaArchive>();
    std::vector<Bytes> expected;  // what ExtractMember writes
};

// Writes the members to memory, opens the archive and extracts the members one after another. The
// extracted bytes are first compared with the input and then kept, so the later comparisons rest
// on output already known to match what was written.
std::unique_ptr<Opened> Open(const Case& c) {
    WriterOptions options;
    options.variant = c.variant;
    // The solid option is set for Gca3 alone. A solid Gca1 case leaves it false, because there the
    // variant itself stands for a solid archive.
    options.solid = c.solid && c.variant == ArchiveVariant::Gca3;
    options.forward = c.variant == ArchiveVariant::Gca3;
    options.compressData = c.compress;
    options.encryptData = c.encrypt;
    options.passphrase = "member reader";
    options.blockSize = c.blockSize;
    std::vector<WriterMember> members;
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        WriterMember member;
        member.name = "m" + std::to_string(i);
        // The seed differs from member to member, so bytes taken from the wrong member do not pass
        // for the right ones.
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
    // Extraction needs the work buffers; without them ExtractToBuffer returns 0 and the loop below
    // would fail.
    reader.AllocateBuffers();
    reader.SetSource(opened->source);
    // EXPECT is used here because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(reader.OpenArchive(), 1);
    for (size_t i = 0; i < members.size(); ++i) {
        Bytes out(kSizes[i]);
        EXPECT_EQ(reader.ExtractToBuffer(int32_t(i), out.data()), 1);
        EXPECT_EQ(out, members[i].data) << i;
        opened->expected.push_back(out);
    }
    return opened;
}

// Pieces run from 1 to 0x1900 bytes, so some stay inside a block and others cross a border of the
// 0x1000 blocks. A piece may ask for more than is left, and Read has to cut it short. The loop
// ends when the member is full, so before that point Read must either return bytes or throw; a
// return of 0 would keep it spinning.
Bytes ReadAll(MemberReader& member, std::mt19937& random) {
    Bytes out(member.Size());
    size_t done = 0;
    while (done < out.size()) done += member.Read(out.data() + done, 1 + random() % 0x1900);
    return out;
}

class MemberReaderCase : public ::testing::TestWithParam<Case> {};

TEST_P(MemberReaderCase, InOrderGivesTheSequentialBytesAndChecksTheCrc) {
    auto opened = Open(GetParam());
    auto index = opened->reader->Snapshot();
    ASSERT_NE(index, nullptr);
    std::mt19937 random(7);
    for (uint32_t i = 0; i < index->Count(); ++i) {
        MemberReader member(opened->source, index, i, opened->reader->SolidIndex());
        EXPECT_EQ(ReadAll(member, random), opened->expected[i]) << i;
        // The CRC counts as checked once a member has been read from start to end. The empty
        // member, with nothing to read, stays unchecked.
        EXPECT_EQ(member.CrcChecked(), kSizes[i] != 0) << i;
        uint8_t byte;
        EXPECT_EQ(member.Read(&byte, 1), 0u);
    }
}

TEST_P(MemberReaderCase, RandomSeeksAcrossBlockBordersGiveTheSameBytes) {
    auto opened = Open(GetParam());
    auto index = opened->reader->Snapshot();
    std::mt19937 random(11);
    for (uint32_t i = 0; i < index->Count(); ++i) {
        // An empty member has no position to seek to, and the modulo below would divide by zero.
        if (kSizes[i] == 0) continue;
        MemberReader member(opened->source, index, i);  // builds its own solid index
        const Bytes& expected = opened->expected[i];
        // One MemberReader serves all 60 steps, so whatever a step leaves behind in it must not
        // disturb the next seek, forward or back.
        for (int step = 0; step < 60; ++step) {
            // Half the seeks land just before a block border.
            uint64_t at = random() % expected.size();
            // Setting the low bits moves to the last byte of a block: with blocks of 0x1000,
            // 0x1234 becomes 0x1FFF, and a read of two bytes crosses the border. The modulo brings
            // a result past the end back inside: for the 17-byte member 0xFFF becomes 15.
            if (step % 2 == 0) at = (at | (GetParam().blockSize - 1)) % expected.size();
            const size_t want = 1 + random() % 0x1200;
            member.Seek(at);
            Bytes got(want);
            const size_t n = member.Read(got.data(), want);
            // Near the end a read gives what is left and no more: at 0x7FF in the 0x800-byte
            // member the result is 1, whatever was asked for.
            ASSERT_EQ(n, std::min<size_t>(want, expected.size() - at)) << i << " at " << at;
            got.resize(n);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + at))
                << i << " at " << at;
        }
        // Seeking past the end is allowed and does not fail; the read that follows returns 0.
        member.Seek(expected.size() + 5);
        uint8_t byte;
        EXPECT_EQ(member.Read(&byte, 1), 0u);
    }
}

TEST_P(MemberReaderCase, ThreadsShareOneSourceIndexAndSolidIndex) {
    auto opened = Open(GetParam());
    auto index = opened->reader->Snapshot();
    auto solidIndex = opened->reader->SolidIndex();
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so the counters need no lock, and they are compared after
    // the joins.
    std::vector<int> matches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            for (uint32_t i = 0; i < index->Count(); ++i) {
                // The shift by t starts the threads on different members while each still covers
                // all of them: with six members thread 2 goes 2, 3, 4, 5, 0, 1. Each MemberReader
                // belongs to one thread; the source and the two indexes are what they share.
                MemberReader member(opened->source, index, (i + t) % index->Count(), solidIndex);
                if (ReadAll(member, random) == opened->expected[(i + t) % index->Count()])
                    ++matches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(matches[t], int(index->Count())) << t;
}

INSTANTIATE_TEST_SUITE_P(Archives, MemberReaderCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // Test names may not hold spaces, so "solid coded" becomes
                             // "solid_coded".
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Gives ReadError::None when nothing was thrown, so a missing failure shows as a mismatch.
// Exceptions of other types pass through.
ReadError FailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ReadFailure& e) {
        return e.error;
    }
    return ReadError::None;
}

TEST(MemberReaderDamage, ACorruptedByteFailsWithItsKind) {
    auto opened = Open(kCases[2]);  // coded
    auto index = opened->reader->Snapshot();
    const uint32_t i = 3;
    // A flipped payload byte: wrong bytes at worst, so the CRC catches it; a
    // truncated file: the blocks end early.
    Bytes damaged = opened->file;
    // The member's data starts at memberOffsets[i] in the file, and 40 bytes further on lies
    // inside its coded data. The index was taken from the undamaged file and still fits, since no
    // byte moves.
    damaged[size_t(index->memberOffsets[i]) + 40] ^= 0x55;
    auto flipped = std::make_shared<MemoryByteSource>(damaged.data(), damaged.size());
    const ReadError flip = FailureOf([&] {
        MemberReader member(flipped, index, i);
        std::mt19937 random(1);
        ReadAll(member, random);
    });
    EXPECT_TRUE(flip == ReadError::MemberCrc || flip == ReadError::Corrupt) << int(flip);
    // The source ends 100 bytes into the member, while the index still promises its full 0x5000
    // bytes.
    auto cut = std::make_shared<MemoryByteSource>(opened->file.data(),
                                                  size_t(index->memberOffsets[i]) + 100);
    EXPECT_EQ(FailureOf([&] {
                  MemberReader member(cut, index, i);
                  std::mt19937 random(1);
                  ReadAll(member, random);
              }),
              ReadError::Truncated);
    // The codes of the older exception follow from the kind.
    EXPECT_EQ(ReadFailure(ReadError::Truncated).code, 5u);
    EXPECT_EQ(ReadFailure(ReadError::ShortWrite).code, 6u);
}

TEST(BlockIndex, FindsTheBlockOfEveryOffset) {
    auto opened = Open(kCases[4]);  // solid coded, blocks of 0x1000
    auto index = opened->reader->SolidIndex();
    ASSERT_NE(index, nullptr);
    uint64_t total = 0;
    for (size_t s : kSizes) total += s;
    // The sizes add up to 0x9357, which makes nine full blocks and a last one of 0x357 bytes.
    // Members share blocks, so the total is cut up as one run of bytes.
    ASSERT_EQ(index->DecodedSize(), total);
    for (size_t k = 0; k < index->BlockCount(); ++k) {
        const BlockEntry& b = index->Block(k);
        EXPECT_EQ(b.decodedOffset, uint64_t(k) * 0x1000) << k;
        // The first and the last byte of a block must both lead back to it, which catches a search
        // that is off by one at either border.
        EXPECT_EQ(index->FindBlock(b.decodedOffset), k);
        EXPECT_EQ(index->FindBlock(b.decodedOffset + b.decodedSize - 1), k);
    }
    // An offset just past the last byte belongs to no block, and the answer for that is the block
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
    struct {
        int32_t usePassphrase;
        const char* passphrase;
        ReadError expected;
    } cases[] = {
        {0, "right", ReadError::PassphraseNeeded},
        {1, "wrong", ReadError::WrongPassphrase},
        {1, "right", ReadError::None},
    };
    // No handler is set, so the open fails without asking and the reason is left in GetOpenError.
    for (const auto& c : cases) {
        GcaArchive reader;
        reader.SetUsePassphrase(c.usePassphrase);
        reader.SetPassphrase(c.passphrase);
        reader.SetSource(source);
        EXPECT_EQ(reader.OpenArchive(), c.expected == ReadError::None ? 1 : 0);
        EXPECT_EQ(reader.GetOpenError(), c.expected) << c.passphrase;
    }
    Bytes damaged = file;
    // This header keeps its own size at byte 12, which leads to its last byte at headerSize - 1.
    const uint32_t headerSize = LittleEndian::Load32(file.data() + 12);
    damaged[headerSize - 1] ^= 1;  // the header block's trailing CRC-32
    GcaArchive reader;
    reader.SetUsePassphrase(1);
    reader.SetPassphrase("right");
    reader.SetSource(std::make_shared<MemoryByteSource>(damaged.data(), damaged.size()));
    EXPECT_EQ(reader.OpenArchive(), 0);
    EXPECT_EQ(reader.GetOpenError(), ReadError::HeaderCrc);
    // The same reader is used again, so the reason of the new failure has to replace HeaderCrc
    // from the open before.
    reader.SetPath("no such archive.gca");
    EXPECT_EQ(reader.OpenArchive(), 0);
    EXPECT_EQ(reader.GetOpenError(), ReadError::Io);
    // The magic fits but the other 16 bytes are zero, so the header size reads as 0.
    const uint8_t garbage[20] = {'G', 'C', 'A', '0'};
    reader.SetSource(std::make_shared<MemoryByteSource>(garbage, sizeof garbage));
    EXPECT_EQ(reader.OpenArchive(), 0);
    EXPECT_EQ(reader.GetOpenError(), ReadError::Corrupt);
}

}  // namespace
}  // namespace duv
