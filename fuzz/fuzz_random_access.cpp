// Fuzz target: random access into members of an arbitrary file, as the mount
// and Python's open() read. The input is opened by the sequential reader; the
// block source, the bounded block cache and the random-access reader are built
// over the same snapshot, and reads at offsets and lengths drawn from the
// input (std::mt19937 seeded with the input's CRC-32) go to members in any
// order, so units are indexed, kept and dropped, blocks decoded alone, on
// the in-order chain, cached, evicted and remembered as damaged; a readahead
// that runs each job at once decodes the windows of sequential reads and
// the members ahead of opens in table order. Where the
// sequential reader extracted a member its bytes are the reference: a read
// may fail (a block that needs an LZP entry of an earlier member), but what
// it gives may never differ. Failures must be DamagedBlock or a reader code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "archive/ArchiveBlockSource.h"
#include "archive/BlockCache.h"
#include "archive/GcaArchive.h"
#include "archive/RandomAccessReader.h"
#include "archive/Readahead.h"
#include "crypto/Crc32.h"
#include "fuzz/FuzzReader.h"
#include "stream/ByteSource.h"
#include "stream/GflException.h"

namespace {

constexpr uint32_t kMembers = 6;
constexpr uint64_t kMaxMemberBytes = 1u << 20;
constexpr int kReads = 24;
// Smaller than two full blocks, so a few reads evict; two workspaces and
// two units kept, as few as the source allows, so both bounds are reached.
constexpr uint64_t kCacheBytes = 3u << 20;
constexpr unsigned kWorkspaces = 2;
constexpr size_t kUnitsKept = 2;

// Runs every job on the calling thread, so a run stays deterministic.
struct InlineReadahead : duv::Readahead {
    bool Request(std::function<void()> job) override {
        job();
        return true;
    }
    unsigned Parallelism() const override { return 2; }
};

constexpr size_t kMaxRead = 0x110000;

// The destination of every read, made once: a piece of length n is its last
// n bytes, so a write past the piece's end runs off the allocation and
// AddressSanitizer reports it as it would for a buffer of the piece's size.
uint8_t* PieceOf(size_t length) {
    static uint8_t* room = new uint8_t[kMaxRead];
    return room + (kMaxRead - length);
}

void ReadAtRandom(duv::RandomAccessReader& reader, const std::vector<std::vector<uint8_t>>& known,
                  const std::vector<bool>& extracted, uint32_t members, std::mt19937& random) {
    std::vector<duv::RandomAccessReader::Cursor> cursors(members);
    for (int r = 0; r < kReads; ++r) {
        const uint32_t member = random() % members;
        if (random() % 4 == 0) reader.Opened(int32_t(member));
        const uint64_t size = extracted[member] ? known[member].size() : 1u << 20;
        // Offsets inside, at and past the end; sometimes where the last read
        // of the member ended (a sequential read); lengths up to a block and a bit.
        uint64_t at = random() % (size + 2);
        const uint64_t last = cursors[member].next.load();
        if (random() % 3 == 0 && last != UINT64_MAX) at = last;
        const size_t length = random() % 3 == 0 ? random() % 16 : random() % kMaxRead;
        uint8_t* piece = PieceOf(length);
        uint64_t got = 0;
        try {
            got = reader.Read(int32_t(member), at, piece, length, &cursors[member]);
        } catch (const duv::DamagedBlock&) {
            continue;
        } catch (const duv::GflException& e) {
            duv::CheckExceptionCode(e.code);
            continue;
        }
        if (got > length) {
            std::fprintf(stderr, "member %u: %llu bytes for a read of %zu\n", member,
                         (unsigned long long)got, length);
            std::abort();
        }
        if (!extracted[member]) continue;
        duv::CheckPiece(member, at, length, got, piece, known[member]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    duv::GcaArchive* archive = &duv::RandomAccessReference();
    archive->SetSource(std::make_shared<duv::MemoryByteSource>(data, size));
    std::mt19937 random(duv::Crc32().Compute(data, uint32_t(size)));
    try {
        if (archive->OpenArchive() == 0) return 0;
        const uint32_t members =
            std::min<uint32_t>(uint32_t(std::max(archive->GetEntryCount(), 0)), kMembers);
        if (members != 0) {
            std::vector<std::vector<uint8_t>> known(members);
            std::vector<bool> extracted(members);
            for (uint32_t i = 0; i < members; ++i)
                extracted[i] = duv::SequentialBytes(*archive, i, kMaxMemberBytes, &known[i]);
            duv::ArchiveBlockSource source(archive->Source(), archive->Snapshot(), kWorkspaces,
                                           kUnitsKept);
            duv::BlockCache cache(kCacheBytes);
            InlineReadahead ahead;
            duv::RandomAccessReader reader(source, cache, &ahead);
            ReadAtRandom(reader, known, extracted, members, random);
        }
    } catch (const duv::DamagedBlock&) {
    } catch (const duv::GflException& e) {
        duv::CheckExceptionCode(e.code);
    }
    archive->CloseArchive();
    return 0;
}
