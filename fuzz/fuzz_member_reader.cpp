// Fuzz target: random access into members of an arbitrary file. The input is
// opened as an archive by the sequential reader, which extracts the first
// members in full; each of them is then read through MemberReader at offsets
// and lengths drawn from the input (std::mt19937 seeded with the input's
// CRC-32), which makes the block index scan ahead, decode a block alone,
// fall back to the member's first block and run the key stream on. Where both
// readers deliver bytes they must be the same bytes: a MemberReader read may
// fail (it refuses an LZP entry it does not hold where the sequential decode
// had one from earlier data), but it may never differ.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "archive/GcaArchive.h"
#include "archive/MemberReader.h"
#include "crypto/Crc32.h"
#include "fuzz/FuzzReader.h"
#include "stream/ByteSource.h"
#include "stream/GflException.h"

namespace {

constexpr uint32_t kMembers = 4;
constexpr uint64_t kMaxMemberBytes = 1u << 20;
constexpr int kSeeks = 8;

void CompareReads(duv::GcaArchive& reader, uint32_t index, const std::vector<uint8_t>& expected,
                  std::mt19937& random) {
    std::vector<uint8_t> piece;
    try {
        duv::MemberReader member(reader.Source(), reader.Snapshot(), index, reader.SolidIndex());
        for (int s = 0; s < kSeeks; ++s) {
            // Offsets inside, at and past the end; lengths up to a block and a bit.
            const uint64_t at = random() % (expected.size() + 2);
            const size_t length = random() % 3 == 0 ? random() % 16 : random() % 0x110000;
            member.Seek(at);
            piece.assign(length, 0);
            size_t got = 0;
            try {
                got = member.Read(piece.data(), length);
            } catch (const duv::GflException& e) {
                duv::CheckExceptionCode(e.code);
                continue;  // a refusal: the position stays usable
            }
            duv::CheckPiece(index, at, length, got, piece.data(), expected);
        }
    } catch (const duv::GflException& e) {
        duv::CheckExceptionCode(e.code);  // refused as a whole
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    duv::GcaArchive* reader = &duv::RandomAccessReference();
    reader->SetSource(std::make_shared<duv::MemoryByteSource>(data, size));
    std::mt19937 random(duv::Crc32().Compute(data, uint32_t(size)));
    try {
        if (reader->OpenArchive() == 0) return 0;
        const uint32_t count = uint32_t(std::max(reader->GetEntryCount(), 0));
        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i < count && i < kMembers; ++i) {
            if (duv::SequentialBytes(*reader, i, kMaxMemberBytes, &expected))
                CompareReads(*reader, i, expected, random);
        }
    } catch (const duv::GflException& e) {
        duv::CheckExceptionCode(e.code);
    }
    reader->CloseArchive();
    return 0;
}
