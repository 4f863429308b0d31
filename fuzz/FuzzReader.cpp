#include "fuzz/FuzzReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/ArchiveBlockSource.h"
#include "archive/BlockCache.h"
#include "archive/GcaArchive.h"
#include "archive/RandomAccessReader.h"
#include "stream/GflException.h"
#include "stream/Stream.h"

namespace duv {
namespace {

// Random access reads in pieces of this size, through the fewest workspaces
// and units a block source keeps, with a cache of a few blocks.
constexpr uint64_t kPiece = 0x10000;
constexpr unsigned kWorkspaces = 2;
constexpr size_t kUnitsKept = 2;
constexpr uint64_t kCacheBytes = 8u << 20;

int32_t AnswerZero(uint32_t, ByteString, GcaArchive*) {
    return 0;
}

// Takes up to `limit` bytes and throws them away; beyond that it takes none,
// which the reader turns into a short write.
class CappedSink : public Stream {
  public:
    explicit CappedSink(uint64_t limit) : left(limit) {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void*, uint32_t count) override {
        uint32_t taken = uint32_t(count < left ? count : left);
        left -= taken;
        return taken;
    }
    int32_t Seek(uint64_t) override { return 0; }
    int64_t Tell() override { return 0; }

  private:
    uint64_t left;
};

void ExtractOne(GcaArchive& reader, int32_t index) {
    const uint64_t size = reader.GetEntrySize(index);
    try {
        if (size <= kFuzzBufferLimit) {
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[size == 0 ? 1 : size]);
            reader.ExtractToBuffer(index, buffer.get());
        } else if ((size >> 32) != 0) {
            reader.ExtractToBuffer(index, nullptr);  // refused before the buffer is touched
        } else {
            CappedSink sink(kFuzzBufferLimit);
            reader.ExtractMember(sink, index, reader.GetEntryName(index));
        }
    } catch (const GflException& e) {
        CheckExceptionCode(e.code);
    }
}

// A member through random access: all of it in order (bounded like the
// sequential extraction), then a piece from the middle after a seek.
void ReadThroughRandomAccess(RandomAccessReader& random, uint32_t index, uint64_t size,
                             uint8_t* buffer) {
    try {
        uint64_t at = 0;
        uint64_t left = size < kFuzzBufferLimit ? size : kFuzzBufferLimit;
        while (left != 0) {
            const uint64_t got =
                random.Read(int32_t(index), at, buffer, left < kPiece ? left : kPiece);
            if (got == 0) break;
            at += got;
            left -= got;
        }
        random.Read(int32_t(index), size / 2, buffer, kPiece);
    } catch (const DamagedBlock&) {
    } catch (const GflException& e) {
        CheckExceptionCode(e.code);
    }
}

// The first members through one block source, cache and random-access
// reader, as the mount and Python's open() read them.
void ReadFirstMembers(GcaArchive& reader, uint32_t count) {
    auto archive = reader.Snapshot();
    auto source = reader.Source();
    if (archive == nullptr || source == nullptr || count == 0) return;
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[kPiece]);
    try {
        ArchiveBlockSource blocks(source, archive, kWorkspaces, kUnitsKept);
        BlockCache cache(kCacheBytes);
        RandomAccessReader random(blocks, cache);
        for (uint32_t i = 0;
             i < count && i < archive->entries.size() && i < kFuzzRandomAccessMembers; ++i)
            ReadThroughRandomAccess(random, i, archive->entries[i].size, buffer.get());
    } catch (const DamagedBlock&) {
    } catch (const GflException& e) {
        CheckExceptionCode(e.code);
    }
}

}  // namespace

void CheckExceptionCode(uint32_t code) {
    if (code != GflException::kShortRead && code != GflException::kShortWrite) {
        std::fprintf(stderr, "GflException with code %u\n", code);
        std::abort();
    }
}

void ExerciseArchive(GcaArchive& reader, std::shared_ptr<const ByteSource> source,
                     const ReaderPass& pass) {
    reader.SetMessageHandler(pass.answerZero ? &AnswerZero : nullptr);
    reader.SetSource(std::move(source));
    reader.SetUsePassphrase(pass.usePassphrase ? 1 : 0);
    reader.SetPassphrase(pass.passphrase);
    int32_t count = 0;
    try {
        if (reader.OpenArchive() != 0) {
            count = reader.GetEntryCount();
            for (int32_t i = 0; i < count; ++i) {
                (void)reader.GetEntryName(i);
                (void)reader.GetEntryInfo(i);
            }
        }
    } catch (const GflException& e) {
        CheckExceptionCode(e.code);  // a compressed entry table that decodes badly
        count = 0;
    }
    // A header may declare a negative count; the reader then lists nothing.
    const uint32_t n = uint32_t(std::max(count, 0));
    for (uint32_t i = 0; i < n; ++i) {
        if (i == kFuzzMembersFromStart && n > kFuzzMembersFromStart + kFuzzMembersFromEnd) {
            i = n - kFuzzMembersFromEnd;
        }
        ExtractOne(reader, int32_t(i));
    }
    // Only where the sequential reader could decode (work buffers, the solid
    // index granted).
    if (reader.AreBuffersReady() != 0 && (reader.IsSolid() == 0 || reader.IsIndexBuilt() != 0))
        ReadFirstMembers(reader, n);
    // Out-of-range indexes are refused (after reading the header again when
    // it is unread, which may throw as the first read did).
    try {
        reader.ExtractToBuffer(-1, nullptr);
        reader.ExtractToBuffer(count, nullptr);
    } catch (const GflException& e) {
        CheckExceptionCode(e.code);
    }
    reader.CloseArchive();
}

bool SequentialBytes(GcaArchive& reader, uint32_t index, uint64_t limit,
                     std::vector<uint8_t>* out) {
    const uint64_t size = reader.GetEntrySize(int32_t(index));
    if (size > limit) return false;
    out->assign(size_t(size) + 1, 0);
    try {
        if (reader.ExtractToBuffer(int32_t(index), out->data()) != 1) return false;
    } catch (const GflException& e) {
        CheckExceptionCode(e.code);
        return false;
    }
    out->pop_back();
    return true;
}

GcaArchive& RandomAccessReference() {
    static GcaArchive* reader = [] {
        auto* r = new GcaArchive;
        r->AllocateBuffers();
        r->SetMessageHandler(&AnswerZero);
        r->SetUsePassphrase(1);
        r->SetPassphrase(ByteString(kFuzzPassphrase));
        return r;
    }();
    return *reader;
}

void CheckPiece(uint32_t index, uint64_t at, uint64_t length, uint64_t got, const uint8_t* piece,
                const std::vector<uint8_t>& expected) {
    const uint64_t left = at < expected.size() ? expected.size() - at : 0;
    const uint64_t wanted = length < left ? length : left;
    if (got != wanted) {
        std::fprintf(stderr, "member %u: %llu bytes at %llu, expected %llu\n", index,
                     (unsigned long long)got, (unsigned long long)at, (unsigned long long)wanted);
        std::abort();
    }
    if (got != 0 && std::memcmp(piece, expected.data() + at, size_t(got)) != 0) {
        std::fprintf(stderr, "member %u: bytes at %llu differ\n", index, (unsigned long long)at);
        std::abort();
    }
}

}  // namespace duv
