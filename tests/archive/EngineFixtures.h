#pragma once
// The sequential reader as the reference for the extraction engine: an
// archive in memory, every member's outcome when GcaArchive extracts the
// members in a given order, and the same through ExtractionEngine.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/ExtractionEngine.h"
#include "archive/GcaArchive.h"
#include "stream/ByteSource.h"
#include "stream/ReadError.h"

namespace duv::test {

struct Outcome {
    std::vector<uint8_t> bytes;  // as far as they were delivered, zero-padded to the size
    ReadError error = ReadError::None;
    std::string message;  // the failure's reason (a CRC-32 mismatch has none of its own)

    bool operator==(const Outcome& other) const {
        const bool reasoned = error != ReadError::None && error != ReadError::MemberCrc;
        return bytes == other.bytes && error == other.error &&
               (!reasoned || message == other.message);
    }
};

class EngineArchive {
  public:
    EngineArchive(std::vector<uint8_t> file, const std::string& passphrase);

    uint32_t Count() { return uint32_t(reader->GetEntryCount()); }
    std::vector<uint32_t> All();
    // A fresh sequential reader extracting members in that order.
    std::vector<Outcome> Sequential(const std::vector<uint32_t>& members);
    // The engine, its run's result in *run.
    std::vector<Outcome> Engine(const std::vector<uint32_t>& members, unsigned threads,
                                ReadResult* run = nullptr,
                                const std::atomic<bool>* cancel = nullptr);

    std::vector<uint8_t> file;
    std::shared_ptr<const ByteSource> source;
    std::unique_ptr<GcaArchive> reader;

  private:
    std::unique_ptr<GcaArchive> Open();
    std::string passphrase;
    bool crcSeen = false;  // the reader reported a member's CRC-32 mismatch
};

// Collects what the engine delivers, checking the order of the calls.
class CollectingSink : public ExtractionSink {
  public:
    void Begin(uint32_t member) override;
    void Write(uint32_t member, const uint8_t* bytes, size_t count) override;
    void End(uint32_t member, const ReadResult& result) override;

    std::vector<Outcome> outcomes;
    std::vector<uint32_t> begun, ended;
    std::vector<size_t> filled;
    bool orderBroken = false;  // a call for a member other than the open one
    int64_t open = -1;
};

}  // namespace duv::test
