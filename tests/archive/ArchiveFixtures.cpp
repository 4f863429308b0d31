/*
 * Builds archive images as plain byte vectors and checks what a reader reports about them. Numbers
 * go through Put32 and Put64, low byte first, and Set32 later patches a CRC-32 into its place. The
 * header builders take a table already joined from records and names, compute the CRC-32 over
 * plain bytes and encipher last, so that order must hold. The finished bytes go to disk through
 * TempFile, and MakeReader opens that path, optionally with a MessageLog that gathers messages and
 * progress for ProgressBreaks to judge.
 */
#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "archive/ArchiveFormat.h"
#include "codec/BlockFormat.h"
#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"

namespace duv::test {

// Low byte first whatever the host's byte order: 0x12345678 is appended as 78 56 34 12.
void Put32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void Put64(Bytes& out, uint64_t value) {
    Put32(out, uint32_t(value));
    Put32(out, uint32_t(value >> 32));
}

void PutText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Overwrites four bytes that must already exist; nothing checks offset + 4 against the size.
void Set32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A linear congruential generator whose top byte is taken at each step. The same seed gives the
// same stream, so a shorter pattern is a prefix of a longer one.
Bytes Pattern(size_t length, uint32_t seed) {
    Bytes out(length);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return out;
}

Bytes TextLike(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    const std::string words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon, ", "zeta. "};
    Bytes out;
    while (out.size() < size) {
        // The raw generator output is fixed by the C++ standard, unlike the library distributions,
        // so a seed gives the same text with any standard library.
        const std::string& w = words[random() % 6];
        out.insert(out.end(), w.begin(), w.end());
        if (random() % 7 == 0) out.push_back(uint8_t(random()));
    }
    // The last word may run past size, so it is cut here.
    out.resize(size);
    return out;
}

int32_t AnswerZero(uint32_t, ByteString, GcaArchive*) {
    return 0;
}

uint32_t Crc(const Bytes& bytes) {
    Crc32 crc;
    return crc.Update(bytes.data(), uint32_t(bytes.size()), 0);
}

// The key stream starts afresh at byte from, not at byte 0. from must not exceed the size, or the
// subtraction wraps.
void Encipher(Bytes& bytes, const std::string& key, size_t from) {
    GcaCipher cipher;
    cipher.SetKey(key);
    cipher.Encrypt(bytes.data() + from, int32_t(bytes.size() - from));
}

// Eight words, 32 bytes, with the third fixed at zero. The packed size comes before the size, the
// reverse of Gca3Record.
Bytes Record(uint32_t flags, uint32_t crc, uint32_t packedSize, uint32_t size, uint32_t carried1,
             uint32_t carried2, uint32_t carried3) {
    Bytes out;
    for (uint32_t word : {flags, crc, 0u, packedSize, size, carried1, carried2, carried3}) {
        Put32(out, word);
    }
    return out;
}

// Names must stay within 255 bytes: a length of 300 would be stored as 44, with all 300 bytes
// still following.
Bytes ShortName(const std::string& name) {
    Bytes out{uint8_t(name.size())};
    PutText(out, name);
    return out;
}

Bytes LongName(const std::string& name) {
    Bytes out{uint8_t(name.size()), uint8_t(name.size() >> 8)};
    PutText(out, name);
    return out;
}

namespace {

std::string KeyBase(const std::string& passphrase) {
    return passphrase.empty() ? std::string(kDefaultPassphrase) : passphrase;
}

}  // namespace

Bytes FixedHeader(char variant, const HeaderBlock& h) {
    bool wantsTrailer = (h.flags & (kHeaderEnciphered | kHeaderChecksummed)) != 0;
    Bytes block = h.table;
    if (h.trailer && wantsTrailer) {
        Put32(block, h.checkWord);
        Put32(block, 0);
    }
    Bytes out = Text(std::string("GCA") + variant);
    Put32(out, h.flags);
    Put32(out, uint32_t(h.entryCount));
    // 16 is the tag plus three words. A 40-byte table with a trailer gives 16 + 48 = 64.
    Put32(out, uint32_t(16 + block.size()));
    if (h.trailer && wantsTrailer) {
        // Covers the fixed header and the block up to the CRC-32 field itself, still in plain
        // text. The trailer added above ensures those last four bytes exist.
        Bytes covered = Concat({out, Bytes(block.begin(), block.end() - 4)});
        Set32(block, block.size() - 4, Crc(covered) ^ (h.breakCrc ? 1u : 0u));
    }
    // The first 16 bytes stay in plain text even when the block is enciphered.
    if ((h.flags & kHeaderEnciphered) != 0) Encipher(block, KeyBase(h.passphrase) + "Bodkin");
    return Concat({out, block});
}

// The trailer option is not read here: the check word and CRC-32 are part of the fixed 32 bytes.
Bytes Gca3Header(const HeaderBlock& h) {
    Bytes out = Text("GCA3");
    Put32(out, h.flags);
    Put64(out, 32 + h.table.size());
    Put32(out, h.checkWord);
    Put32(out, 0);  // CRC-32, filled below
    Put32(out, uint32_t(h.entryCount));
    Put32(out, 0);
    out.insert(out.end(), h.table.begin(), h.table.end());
    // Crc runs before Set32 writes, so the field still counts as zero. Flipping the lowest bit
    // guarantees a mismatch.
    Set32(out, kGca3CrcOffset, Crc(out) ^ (h.breakCrc ? 1u : 0u));
    if ((h.flags & kGca3HeaderEnciphered) != 0) {
        Encipher(out, KeyBase(h.passphrase) + "Bodkin", kGca3CipherStart);
    }
    return out;
}

Bytes Gca3Record(uint32_t crc, uint64_t size, uint64_t packedSize, uint32_t carried1) {
    Bytes out;
    Put32(out, crc);
    Put32(out, carried1);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, size);
    Put64(out, packedSize);
    return out;
}

Bytes ForwardHeader(uint64_t realOffset, uint32_t reserved) {
    Bytes out = Text("GCAX");
    Put32(out, reserved);
    Put64(out, realOffset);
    return out;
}

Bytes StoredBlock(const Bytes& data) {
    Bytes out;
    Put32(out, kMagicStoredBlock);
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TempFile::TempFile(const Bytes& contents) {
    static int serial = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The serial number keeps several files of one test apart; the fallbacks serve objects made
    // outside a running test.
    path = std::string("archive_") + (info ? info->test_suite_name() : "x") + "_" +
           (info ? info->name() : "y") + "_" + std::to_string(serial++) + ".gca";
    // Names of parameterized tests contain slashes, which would otherwise be taken as directories.
    for (char& c : path) {
        if (c == '/') c = '_';
    }
    // The stream closes when the constructor ends, so the contents are flushed before a reader
    // opens the path.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(contents.data()), std::streamsize(contents.size()));
}

TempFile::~TempFile() {
    std::remove(path.c_str());
}

namespace {

int32_t RecordMessage(uint32_t code, ByteString text, GcaArchive* reader) {
    auto* log = static_cast<MessageLog*>(reader->GetHandlerContext());
    log->messages.emplace_back(code, text);
    auto answer = log->answers.find(code);
    return answer != log->answers.end() ? answer->second : log->defaultAnswer;
}

int32_t RecordProgress(uint64_t done, uint64_t total, GcaArchive* reader) {
    auto* log = static_cast<MessageLog*>(reader->GetHandlerContext());
    log->progress.emplace_back(done, total);
    return 0;
}

}  // namespace

// The reader keeps a bare pointer to this log, which must therefore stay in place for as long as
// the handlers can be called.
void MessageLog::Install(GcaArchive& reader) {
    reader.SetHandlerContext(this);
    reader.SetMessageHandler(&RecordMessage);
    reader.SetProgressHandler(&RecordProgress);
}

std::vector<uint32_t> MessageLog::Codes() const {
    std::vector<uint32_t> codes;
    for (const auto& m : messages) codes.push_back(m.first);
    return codes;
}

// Returns the first break found. Having no reports is accepted only when done is 0, and equal
// neighbouring reports are allowed.
std::string ProgressBreaks(const std::vector<std::pair<uint64_t, uint64_t>>& progress,
                           uint64_t done, uint64_t total, uint64_t blocks) {
    if (progress.empty()) return done == 0 ? "" : "no report";
    for (size_t i = 0; i < progress.size(); ++i) {
        if (progress[i].second != total)
            return "report " + std::to_string(i) + " has the total " +
                   std::to_string(progress[i].second);
        if (i > 0 && progress[i].first < progress[i - 1].first)
            return "report " + std::to_string(i) + " goes back";
    }
    if (progress.back().first != done)
        return "the last report is at " + std::to_string(progress.back().first);
    // For done = 200000 and 2 blocks this is 3 + 4 = 7 reports.
    const uint64_t most = done / 0x10000 + 2 * blocks;
    if (progress.size() > most)
        return std::to_string(progress.size()) + " reports, at most " + std::to_string(most);
    return "";
}

std::unique_ptr<GcaArchive> MakeReader(const std::string& path, MessageLog* log) {
    auto reader = std::make_unique<GcaArchive>();
    reader->AllocateBuffers();
    reader->SetPath(path);
    if (log != nullptr) log->Install(*reader);
    return reader;
}

}  // namespace duv::test
