/*
 * Runs the same list of members through GcaArchive and through ExtractionEngine and puts both
 * results into Outcome records that can be compared directly. The archive bytes are held in memory
 * and one source over them serves both sides; the engine works from a snapshot of the reader
 * opened in the constructor. CRC mismatches reach the sequential side through a message handler
 * that sets a shared flag, other failures through exceptions or a zero return. The sink records
 * what the engine delivers and notes calls that come out of order.
 */
#include "EngineFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/ArchiveFormat.h"
#include "stream/GflException.h"
#include "stream/ReadFailure.h"

namespace duv::test {
namespace {

// The handler context must point to a bool, which Open sets to crcSeen. Answering 0 lets
// extraction carry on, so the mismatch is known only from the flag.
int32_t Answer(uint32_t code, ByteString, GcaArchive* reader) {
    if (code == kMsgMemberCrc) *static_cast<bool*>(reader->GetHandlerContext()) = true;
    return 0;
}

}  // namespace

EngineArchive::EngineArchive(std::vector<uint8_t> bytes, const std::string& passphrase)
    : file(std::move(bytes)), passphrase(passphrase) {
    // The source is built on the file member, not the moved-from parameter, and has to exist
    // before Open hands it to a reader.
    source = std::make_shared<MemoryByteSource>(file.data(), file.size());
    reader = Open();
}

std::unique_ptr<GcaArchive> EngineArchive::Open() {
    auto r = std::make_unique<GcaArchive>();
    r->SetMessageHandler(&Answer);
    r->SetHandlerContext(&crcSeen);
    if (!passphrase.empty()) {
        r->SetPassphrase(ByteString(passphrase));
        r->SetUsePassphrase(1);
    }
    r->AllocateBuffers();
    r->SetSource(source);
    r->OpenArchive();
    return r;
}

std::vector<uint32_t> EngineArchive::All() {
    std::vector<uint32_t> members(Count());
    for (uint32_t i = 0; i < members.size(); ++i) members[i] = i;
    return members;
}

std::vector<Outcome> EngineArchive::Sequential(const std::vector<uint32_t>& members) {
    // One new reader serves the whole list, so what a member leaves behind affects the next one
    // but nothing carries over from earlier calls.
    auto r = Open();
    std::vector<Outcome> out;
    for (uint32_t i : members) {
        Outcome o;
        o.bytes.assign(r->GetEntrySize(int32_t(i)), 0);
        crcSeen = false;
        try {
            if (r->ExtractToBuffer(int32_t(i), o.bytes.data()) == 0) o.error = ReadError::Corrupt;
            // Checked after the return value, so a reported CRC mismatch takes the place of
            // Corrupt.
            if (crcSeen) o.error = ReadError::MemberCrc;
        } catch (const ReadFailure& failure) {
            o.error = failure.error;
            o.message = failure.message;
        }
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<Outcome> EngineArchive::Engine(const std::vector<uint32_t>& members, unsigned threads,
                                           ReadResult* run, const std::atomic<bool>* cancel) {
    ExtractionEngine engine(source, reader->Snapshot());
    CollectingSink sink;
    EngineOptions options;
    options.threads = threads;
    options.cancel = cancel;
    const ReadResult result = engine.Run(members, sink, options);
    if (run != nullptr) *run = result;
    EXPECT_FALSE(sink.orderBroken);
    EXPECT_EQ(sink.begun, sink.ended);
    std::vector<Outcome> out;
    for (size_t k = 0; k < sink.ended.size(); ++k) {
        out.push_back(sink.outcomes[k]);
        // Pads a member that failed early as Sequential does: 40 bytes delivered of 100 are
        // followed by 60 zeros.
        out.back().bytes.resize(reader->GetEntrySize(int32_t(sink.ended[k])), 0);
    }
    // A run that was stopped may not have reached every member, so the full list is expected only
    // after success.
    if (result.Ok()) {
        EXPECT_EQ(sink.begun, members);
    }
    return out;
}

void CollectingSink::Begin(uint32_t member) {
    if (open >= 0) orderBroken = true;
    open = member;
    begun.push_back(member);
    outcomes.emplace_back();
}

void CollectingSink::Write(uint32_t member, const uint8_t* bytes, size_t count) {
    // open is 64 bits wide, so its idle value of -1 never equals a member number.
    if (open != int64_t(member)) orderBroken = true;
    std::vector<uint8_t>& b = outcomes.back().bytes;
    b.insert(b.end(), bytes, bytes + count);
}

void CollectingSink::End(uint32_t member, const ReadResult& result) {
    if (open != int64_t(member)) orderBroken = true;
    open = -1;
    ended.push_back(member);
    outcomes.back().error = result.error;
    outcomes.back().message = result.message;
}

}  // namespace duv::test
