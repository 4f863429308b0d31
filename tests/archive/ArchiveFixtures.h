#pragma once
// Small hand-made archives for the reader's tests: headers of every variant
// built byte by byte (CRC-32 and cipher applied as an archive would have
// them), stored and coded-block data, a temporary file to open, and recorders
// for the reader's messages and progress reports.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/GcaArchive.h"
#include "stream/GflException.h"

namespace duv::test {

// The code of the GflException that f throws, or 0 when it throws none.
template <class F>
uint32_t ThrownCode(F f) {
    try {
        f();
    } catch (const GflException& e) {
        return e.code;
    }
    return 0;
}

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t value);
void Put64(Bytes& out, uint64_t value);
void PutText(Bytes& out, const std::string& text);
void Set32(Bytes& bytes, size_t offset, uint32_t value);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& text);
Bytes Pattern(size_t length, uint32_t seed);  // deterministic filler bytes
// Text-like bytes with long repeats, so the writer's coded blocks use LZP
// matches.
Bytes TextLike(size_t size, uint32_t seed);

uint32_t Crc(const Bytes& bytes);
// XORs the key stream of `key` over bytes [from, end).
void Encipher(Bytes& bytes, const std::string& key, size_t from = 0);

// A "GCA0"/"GCA1" entry record and the two name forms.
Bytes Record(uint32_t flags, uint32_t crc, uint32_t packedSize, uint32_t size,
             uint32_t carried1 = 0, uint32_t carried2 = 0, uint32_t carried3 = 0);
Bytes ShortName(const std::string& name);  // one-byte length
Bytes LongName(const std::string& name);   // 16-bit length

// Options of a hand-made header block.
struct HeaderBlock {
    HeaderBlock() = default;
    HeaderBlock(uint32_t flags, int32_t entryCount, Bytes table, bool trailer = true)
        : flags(flags), entryCount(entryCount), table(std::move(table)), trailer(trailer) {}

    uint32_t flags = 0;
    int32_t entryCount = 0;
    Bytes table;             // records + names, or U + coded blocks when compressed
    bool trailer = true;     // append check word and CRC-32 when the flags ask for them
    uint32_t checkWord = 0;  // plain-text check word
    bool breakCrc = false;   // store a CRC-32 that does not match
    std::string passphrase;  // empty: the default passphrase
};

// Fixed header + block; the header size covers both.
Bytes FixedHeader(char variant, const HeaderBlock& block);
// The 32-byte "GCA3" header + block, CRC-32 over the whole with its own field
// zeroed, enciphered from byte 16 when flag 0x2 is set.
Bytes Gca3Header(const HeaderBlock& block);
Bytes Gca3Record(uint32_t crc, uint64_t size, uint64_t packedSize, uint32_t carried1 = 0);
// "GCAX" pointing at the real header.
Bytes ForwardHeader(uint64_t realOffset, uint32_t reserved = 0);

// A stored block "GCF0".
Bytes StoredBlock(const Bytes& data);

// A file that lives as long as the object.
class TempFile {
  public:
    explicit TempFile(const Bytes& contents);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path; }

  private:
    std::string path;
};

// Installed on a reader: records every message and answers from a table.
struct MessageLog {
    std::vector<std::pair<uint32_t, std::string>> messages;
    std::map<uint32_t, int32_t> answers;  // code -> answer; others get defaultAnswer
    int32_t defaultAnswer = 0;
    std::vector<std::pair<uint64_t, uint64_t>> progress;

    void Install(GcaArchive& reader);
    std::vector<uint32_t> Codes() const;
};

// What the progress reports break of the reader's contract, or "" when they
// keep it: the bytes done never go down, every report carries the total, the
// last one is at done, and there are at most one per 64 KiB of output plus
// two per block read (a chunk of stored data counts as a block).
std::string ProgressBreaks(const std::vector<std::pair<uint64_t, uint64_t>>& progress,
                           uint64_t done, uint64_t total, uint64_t blocks);

// A message handler that answers 0 to every message.
int32_t AnswerZero(uint32_t code, ByteString text, GcaArchive* reader);

// A reader on path with its work buffers allocated (the header not yet read).
std::unique_ptr<GcaArchive> MakeReader(const std::string& path, MessageLog* log = nullptr);

}  // namespace duv::test
