// Fuzz target: the writer's round trip. The input is not an archive but a
// recipe: the options (variant, solid, forwarding header, header flags,
// stored or coded data, block size and parameter word, encryption and
// passphrase, compression level, coding threads) and a list of members (names and bytes), all
// drawn from the input bytes. The archive is written in memory, then read back twice: every
// member through the sequential reader (GcaArchive) and through random access
// (the mount's and Python's open()), whole and after a seek; under CRC-32s
// made wrong, a checksummed member read whole must fail its check. Any difference from what was
// written (a name, a byte, a size, a CRC-32 the reader finds wrong, a member it cannot read) is a
// failure. A recipe the writer refuses (WriterError) is not.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/ArchiveBlockSource.h"
#include "archive/ArchiveFormat.h"
#include "archive/BlockCache.h"
#include "archive/GcaArchive.h"
#include "archive/RandomAccessReader.h"
#include "codec/BlockFormat.h"
#include "stream/ByteSource.h"
#include "stream/GflException.h"
#include "stream/MemoryStream.h"
#include "writer/CompressionLevel.h"
#include "writer/GcaWriter.h"

namespace {

using duv::ByteString;

// Small enough that one input takes milliseconds: a few members of a few
// kilobytes in blocks of up to 4 KiB.
constexpr size_t kMaxMembers = 6;
constexpr size_t kMaxMemberBytes = 6000;
constexpr uint32_t kMaxBlockSize = 4096;
// Random access: a cache of many blocks, so reads are checked, not evicted.
constexpr uint64_t kCacheBytes = 1u << 20;

[[noreturn]] void Fail(const char* what, size_t member) {
    std::fprintf(stderr, "round trip: %s (member %zu)\n", what, member);
    std::abort();
}

// Answers 0 (go on) to every question, and remembers a CRC-32 mismatch.
bool crcMismatch = false;
int32_t Answer(uint32_t code, ByteString, duv::GcaArchive*) {
    if (code == duv::kMsgMemberCrc) crcMismatch = true;
    return 0;
}

uint32_t ParameterWord(FuzzedDataProvider& in) {
    // Any shifts and flags, with mix weights the decoder blends (0..4).
    uint32_t word = in.ConsumeIntegral<uint32_t>();
    const uint32_t lengthMix = ((word >> 16) & 15) % 5;
    const uint32_t symbolMix = ((word >> 20) & 15) % 5;
    return (word & ~(0xFFu << 16)) | lengthMix << 16 | symbolMix << 20;
}

duv::WriterOptions Options(FuzzedDataProvider& in) {
    duv::WriterOptions o;
    const uint8_t variant = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    o.variant = variant == 0   ? duv::ArchiveVariant::Gca0
                : variant == 1 ? duv::ArchiveVariant::Gca1
                               : duv::ArchiveVariant::Gca3;
    o.solid = o.variant == duv::ArchiveVariant::Gca1 ||
              (o.variant == duv::ArchiveVariant::Gca3 && in.ConsumeBool());
    o.forward = o.variant == duv::ArchiveVariant::Gca3 || in.ConsumeBool();
    o.compressHeader = in.ConsumeBool();
    o.checksumHeader = in.ConsumeBool();
    o.encipherHeader = in.ConsumeBool();
    o.compressData = in.ConsumeBool();
    o.checksumData = in.ConsumeBool();
    o.encryptData = in.ConsumeBool();
    o.passphrase = ByteString(in.ConsumeRandomLengthString(12));
    o.blockSize = in.ConsumeIntegralInRange<uint32_t>(1, kMaxBlockSize);
    o.encoder.parameterWord = in.ConsumeBool() ? duv::kDefaultParameterWord : ParameterWord(in);
    o.encoder.store = in.ConsumeBool();
    o.encoder.forceCoded = in.ConsumeBool();
    // Or a compression level's settings (its block size kept small).
    const int level = in.ConsumeIntegralInRange<int>(-1, duv::kSmallestLevel);
    if (level >= 0) {
        const uint32_t blockSize = o.blockSize;
        duv::ApplyCompressionLevel(level, o);
        o.blockSize = std::min(o.blockSize, blockSize);
        // Levels 7-9 search parameter words on every block: tiny blocks
        // would make one input take seconds.
        if (level >= 7) o.blockSize = std::max<uint32_t>(o.blockSize, 1024);
    }
    o.threads = in.ConsumeIntegralInRange<unsigned>(1, 4);
    o.allowDuplicateNames = in.ConsumeBool();
    return o;
}

std::vector<duv::WriterMember> Members(FuzzedDataProvider& in) {
    std::vector<duv::WriterMember> members(in.ConsumeIntegralInRange<size_t>(0, kMaxMembers));
    for (duv::WriterMember& m : members) {
        m.name = ByteString(in.ConsumeRandomLengthString(40));
        // Bytes of a few kinds: runs (long matches), a short alphabet (text),
        // or the input as it is.
        const size_t size = in.ConsumeIntegralInRange<size_t>(0, kMaxMemberBytes);
        const uint8_t kind = in.ConsumeIntegralInRange<uint8_t>(0, 2);
        if (kind == 2) {
            m.data = in.ConsumeBytes<uint8_t>(size);
        } else {
            const std::vector<uint8_t> seed = in.ConsumeBytes<uint8_t>(kind == 0 ? 2 : 16);
            for (size_t i = 0; i < size && !seed.empty(); ++i)
                m.data.push_back(kind == 0 ? seed[(i / 97) % seed.size()]
                                           : seed[(i * 7 + i / 5) % seed.size()]);
        }
        for (uint32_t& word : m.carried) word = in.ConsumeIntegral<uint32_t>();
    }
    return members;
}

void ReadBack(const std::vector<uint8_t>& archive, const duv::WriterOptions& o,
              const std::vector<duv::WriterMember>& members) {
    static duv::GcaArchive* reader = [] {
        auto* r = new duv::GcaArchive;
        r->AllocateBuffers();
        r->SetMessageHandler(&Answer);
        return r;
    }();
    auto source = std::make_shared<duv::MemoryByteSource>(archive.data(), archive.size());
    reader->SetSource(source);
    reader->SetUsePassphrase(1);
    reader->SetPassphrase(o.passphrase);
    crcMismatch = false;
    try {
        if (reader->OpenArchive() == 0) Fail("the archive does not open", 0);
        if (reader->GetEntryCount() != int32_t(members.size())) Fail("member count", 0);
        for (size_t i = 0; i < members.size(); ++i) {
            const auto& m = members[i];
            if (reader->GetEntryName(int32_t(i)) != m.name) Fail("name", i);
            if (reader->GetEntrySize(int32_t(i)) != m.data.size()) Fail("size", i);
            const duv::EntryInfo info = reader->GetEntryInfo(int32_t(i));
            if (std::memcmp(&info.carried1, m.carried, sizeof m.carried) != 0)
                Fail("carried words", i);
            std::vector<uint8_t> out(m.data.size() + 1, 0xA5);
            if (reader->ExtractToBuffer(int32_t(i), out.data()) != 1) Fail("extraction", i);
            out.pop_back();
            if (out != m.data) Fail("sequential bytes", i);
            if (crcMismatch) Fail("CRC-32 mismatch", i);
        }
        auto snapshot = reader->Snapshot();
        duv::ArchiveBlockSource blocks(source, snapshot, 2);
        duv::BlockCache cache(kCacheBytes);
        duv::RandomAccessReader random(blocks, cache);
        for (size_t i = 0; i < members.size(); ++i) {
            const auto& m = members[i];
            std::vector<uint8_t> out(m.data.size());
            if (random.Read(int32_t(i), 0, out.data(), out.size()) != out.size() || out != m.data)
                Fail("random-access bytes", i);
            // From a seek back into the middle.
            const size_t at = m.data.size() / 3;
            std::vector<uint8_t> tail(m.data.size() - at);
            if (random.Read(int32_t(i), at, tail.data(), tail.size()) != tail.size() ||
                !std::equal(tail.begin(), tail.end(), m.data.begin() + at))
                Fail("random-access bytes after a seek", i);
        }
        // The same bytes under CRC-32s that are all wrong.
        auto wrong = std::make_shared<duv::ArchiveIndex>(*snapshot);
        for (duv::EntryInfo& entry : wrong->entries) entry.crc ^= 1;
        duv::ArchiveBlockSource wrongBlocks(source, wrong, 2);
        duv::BlockCache wrongCache(kCacheBytes);
        duv::RandomAccessReader checked(wrongBlocks, wrongCache);
        for (size_t i = 0; i < members.size(); ++i) {
            const auto& m = members[i];
            if (m.data.empty() || !o.checksumData) continue;
            std::vector<uint8_t> out(m.data.size());
            try {
                checked.Read(int32_t(i), 0, out.data(), out.size());
                Fail("random-access CRC-32 not checked", i);
            } catch (const duv::DamagedBlock& e) {
                if (e.reason != duv::RandomAccessReader::kCrcMismatch)
                    Fail("random-access failure other than the CRC-32", i);
            }
        }
    } catch (const duv::DamagedBlock& e) {
        std::fprintf(stderr, "round trip: damaged block %llu:%llu (%s)\n",
                     (unsigned long long)e.unit, (unsigned long long)e.ordinal, e.reason.c_str());
        std::abort();
    } catch (const duv::GflException& e) {
        std::fprintf(stderr, "round trip: GflException code %u\n", e.code);
        std::abort();
    }
    reader->CloseArchive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const duv::WriterOptions options = Options(in);
    const std::vector<duv::WriterMember> members = Members(in);
    std::vector<uint8_t> archive;
    try {
        archive = duv::GcaWriter(options).WriteToMemory(members);
    } catch (const duv::WriterError&) {
        return 0;  // a recipe the writer refuses, with a reason
    }
    ReadBack(archive, options, members);
    return 0;
}
