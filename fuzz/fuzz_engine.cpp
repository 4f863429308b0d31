// Fuzz target: the extraction engine against the sequential reader. The
// input is opened as an archive; its first members (those of a size a buffer
// may hold) are extracted in table order by the sequential reader, then by the
// engine on one and on three decoder threads, each from the same LZP table.
// For every member the engine must give the reader's verdict (success, a CRC-32
// mismatch, or the failure's kind and reason) and the same bytes, as far as
// they were delivered; any difference aborts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ExtractionEngine.h"
#include "archive/GcaArchive.h"
#include "codec/BlockFormat.h"
#include "fuzz/FuzzReader.h"
#include "stream/ByteSource.h"
#include "stream/GflException.h"
#include "stream/ReadFailure.h"

namespace {

constexpr uint32_t kMembers = 32;
constexpr uint64_t kMaxMemberBytes = 1u << 20;
constexpr uint64_t kMaxTotalBytes = 4u << 20;
constexpr unsigned kThreadCounts[] = {1, 3};

struct Outcome {
    std::vector<uint8_t> bytes;  // delivered, zero-padded to the member's size
    duv::ReadError error = duv::ReadError::None;
    std::string message;
};

bool crcMismatch = false;

int32_t Answer(uint32_t code, duv::ByteString, duv::GcaArchive*) {
    if (code == duv::kMsgMemberCrc) crcMismatch = true;
    return 0;
}

duv::GcaArchive& Reader() {
    static duv::GcaArchive* reader = [] {
        auto* r = new duv::GcaArchive();
        r->AllocateBuffers();
        r->SetMessageHandler(&Answer);
        r->SetPassphrase(duv::ByteString(duv::kFuzzPassphrase));
        r->SetUsePassphrase(1);
        return r;
    }();
    return *reader;
}

class Collector : public duv::ExtractionSink {
  public:
    explicit Collector(const duv::ArchiveIndex& archive) : archive(archive) {}
    void Begin(uint32_t member) override {
        if (open) Fail("Begin inside a member");
        open = true;
        outcomes.emplace_back();
        members.push_back(member);
    }
    void Write(uint32_t member, const uint8_t* bytes, size_t count) override {
        if (!open || member != members.back()) Fail("Write outside its member");
        std::vector<uint8_t>& b = outcomes.back().bytes;
        if (b.size() + count > archive.entries[member].size) Fail("bytes past the member's size");
        b.insert(b.end(), bytes, bytes + count);
    }
    void End(uint32_t member, const duv::ReadResult& result) override {
        if (!open || member != members.back()) Fail("End outside its member");
        open = false;
        outcomes.back().bytes.resize(archive.entries[member].size, 0);
        outcomes.back().error = result.error;
        outcomes.back().message = result.message;
    }
    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "engine sink: %s\n", what);
        std::abort();
    }

    const duv::ArchiveIndex& archive;
    std::vector<Outcome> outcomes;
    std::vector<uint32_t> members;
    bool open = false;
};

// The members a run takes: from the first on, while each fits a buffer and
// all of them together stay small.
std::vector<uint32_t> Selection(duv::GcaArchive& reader) {
    std::vector<uint32_t> members;
    uint64_t total = 0;
    const uint32_t count = uint32_t(std::max(reader.GetEntryCount(), 0));
    for (uint32_t i = 0; i < count && members.size() < kMembers; ++i) {
        const uint64_t size = reader.GetEntrySize(int32_t(i));
        if (size > kMaxMemberBytes || size > kMaxTotalBytes - total) break;
        total += size;
        members.push_back(i);
    }
    return members;
}

std::vector<Outcome> Sequential(duv::GcaArchive& reader, const std::vector<uint32_t>& members) {
    std::vector<Outcome> out;
    for (uint32_t i : members) {
        Outcome o;
        o.bytes.assign(reader.GetEntrySize(int32_t(i)), 0);
        crcMismatch = false;
        try {
            if (reader.ExtractToBuffer(int32_t(i), o.bytes.data()) == 0) {
                o.error = duv::ReadError::Corrupt;
                o.message = "refused";
            } else if (crcMismatch) {
                o.error = duv::ReadError::MemberCrc;
            }
        } catch (const duv::ReadFailure& failure) {
            o.error = failure.error;
            o.message = failure.message;
        }
        out.push_back(std::move(o));
    }
    return out;
}

void Compare(const std::vector<Outcome>& expected, const Collector& got,
             const std::vector<uint32_t>& members, unsigned threads) {
    if (got.members != members) Collector::Fail("members begun out of order");
    for (size_t k = 0; k < members.size(); ++k) {
        const Outcome& e = expected[k];
        const Outcome& g = got.outcomes[k];
        const bool reasoned =
            e.error != duv::ReadError::None && e.error != duv::ReadError::MemberCrc;
        if (e.error == g.error && e.bytes == g.bytes && (!reasoned || e.message == g.message))
            continue;
        std::fprintf(stderr,
                     "member %u at %u threads: the reader gives error %d (%s), the engine %d "
                     "(%s); bytes %s\n",
                     members[k], threads, int(e.error), e.message.c_str(), int(g.error),
                     g.message.c_str(), e.bytes == g.bytes ? "equal" : "differ");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    duv::GcaArchive& reader = Reader();
    reader.SetSource(std::make_shared<duv::MemoryByteSource>(data, size));
    try {
        if (reader.OpenArchive() == 0) return 0;
        const std::vector<uint32_t> members = Selection(reader);
        // The engine starts from the table the reader starts from (both
        // copies made once: a quarter mebibyte allocated per input costs more
        // than most inputs).
        static std::vector<int32_t> table(duv::kLzpTableEntries);
        static std::vector<int32_t> own(duv::kLzpTableEntries);
        std::copy(reader.LzpTable(), reader.LzpTable() + duv::kLzpTableEntries, table.begin());
        const std::vector<Outcome> expected = Sequential(reader, members);
        for (unsigned threads : kThreadCounts) {
            duv::ExtractionEngine engine(reader.Source(), reader.Snapshot());
            Collector sink(*reader.Snapshot());
            own = table;
            duv::EngineOptions options;
            options.threads = threads;
            options.lzpTable = own.data();
            const duv::ReadResult run = engine.Run(members, sink, options);
            if (!run.Ok()) {
                std::fprintf(stderr, "engine run failed: %s\n", run.message.c_str());
                std::abort();
            }
            Compare(expected, sink, members, threads);
        }
    } catch (const duv::GflException& e) {
        duv::CheckExceptionCode(e.code);
    }
    reader.CloseArchive();
    return 0;
}
