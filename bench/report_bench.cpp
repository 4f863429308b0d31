// In-process measurements behind the benchmark report (bench/report.sh):
//
//   ExtractStored/N      a stored member of N bytes extracted into a memory
//                        stream (archive read, CRC-32, copy), beside
//   Crc32Update/N        the CRC-32 alone over the same bytes;
//   ReadArchiveFile/N    the member's bytes read from the archive file into a
//                        buffer of the member's size in 1 MiB positioned reads,
//                        as the reader reads them, nothing else: the copy out of
//                        the page cache into the destination that any reader
//                        of the file pays beside the CRC-32;
//   ExtractEncrypted/N   the same member stored enciphered, beside
//   CipherDecrypt/N      the cipher alone over the same bytes;
//   ListArchive/N        opening an archive of N members as gca create writes
//                        it (coded data, packed header table) and reading every
//                        name and size; items per second are members.
//
// The archives are written once into a temporary folder and read from there,
// so the file reads come from the page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/GcaArchive.h"
#include "codec/BlockFormat.h"
#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "stream/ByteSource.h"
#include "writer/GcaWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace duv;

// 1 MiB and 16 MiB. A member size must stay below 4 GiB, because the streams and the CRC-32 take
// it as uint32_t.
const int64_t kMemberSizes[] = {int64_t{1} << 20, int64_t{16} << 20};
const int64_t kMemberCounts[] = {10000, 100000};

// Removes the temporary archives when the program ends.
class ScratchFolder {
  public:
    ScratchFolder() {
        // The process id keeps two runs at once from reading or deleting each other's archives.
        path = fs::temp_directory_path() / ("duv-report-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would terminate the program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path File(const std::string& name) const { return path / name; }

  private:
    fs::path path;
};

// Created on first use and destroyed at normal exit. std::exit runs static destructors too, so a
// failed write in WriteArchive still removes the folder.
ScratchFolder& Scratch() {
    static ScratchFolder folder;
    return folder;
}

// Builds the bytes for a size once and returns a reference into the cache. std::map never moves
// its elements, so the reference stays valid when other sizes are added.
const std::vector<uint8_t>& MemberBytes(size_t size) {
    static std::map<size_t, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& bytes = cache[size];
    if (bytes.empty()) {
        // The fixed seed gives the same bytes on every run, so timings compare across runs.
        std::mt19937 engine(1);
        bytes.resize(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(engine());
    }
    return bytes;
}

// The file name alone decides whether an archive is reused, so whatever changes the content must
// be part of it: enc-1048576.gca and stored-1048576.gca differ only in encryption.
std::string WriteArchive(const std::string& name, const WriterOptions& options,
                         const std::vector<WriterMember>& members) {
    std::string path = Scratch().File(name).string();
    if (fs::exists(path)) return path;  // written by an earlier repetition
    std::string error;
    if (!GcaWriter(options).Write(path, members, &error)) {
        std::fprintf(stderr, "writing %s failed: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    return path;
}

// An open archive with its work buffers, read through the library's API.
struct OpenReader {
    std::unique_ptr<GcaArchive> reader = std::make_unique<GcaArchive>();
    bool ok = false;

    explicit OpenReader(const std::string& path) {
        reader->AllocateBuffers();
        reader->SetPath(path);
        // A failed open does not throw here; callers test ok before they use the reader.
        ok = reader->OpenArchive() == 1;
    }
};

const char kMemberName[] = "member.bin";

// An archive of one stored member of size bytes (MemberBytes), enciphered or not.
std::string StoredArchive(size_t size, bool encrypt) {
    WriterOptions options;
    options.compressData = false;
    options.compressHeader = false;
    options.encryptData = encrypt;
    WriterMember member;
    member.name = kMemberName;
    member.data = MemberBytes(size);
    return WriteArchive(std::string(encrypt ? "enc-" : "stored-") + std::to_string(size) + ".gca",
                        options, {member});
}

void ExtractStored(benchmark::State& state, bool encrypt) {
    const size_t size = size_t(state.range(0));
    const std::vector<uint8_t>& bytes = MemberBytes(size);
    const ByteString name = kMemberName;
    std::string path = StoredArchive(size, encrypt);
    OpenReader open(path);
    if (!open.ok) {
        state.SkipWithError("archive does not open");
        return;
    }
    std::vector<uint8_t> output(size);
    for (auto _ : state) {
        MemoryStream out;
        out.Attach(output.data(), uint32_t(output.size()));
        if (open.reader->ExtractMember(out, 0, name) != 1) {
            state.SkipWithError("extraction failed");
            break;
        }
        benchmark::DoNotOptimize(output.data());
    }
    if (open.reader->GetRunningCrc() != open.reader->GetEntryInfo(0).crc || output != bytes) {
        state.SkipWithError("extracted bytes differ from the member");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_ExtractStored(benchmark::State& state) {
    ExtractStored(state, false);
}
void BM_ExtractEncrypted(benchmark::State& state) {
    ExtractStored(state, true);
}

void BM_Crc32Update(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = MemberBytes(size_t(state.range(0)));
    Crc32 crc;
    uint32_t value = 0;
    for (auto _ : state) {
        // Each pass continues from the previous value, so the calls depend on one another and none
        // can be dropped as a repeat.
        value = crc.Update(bytes.data(), uint32_t(bytes.size()), value);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_ReadArchiveFile(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const std::string path = StoredArchive(size, false);
    const std::shared_ptr<FileByteSource> source = FileByteSource::Open(path);
    OpenReader open(path);
    if (source == nullptr || !open.ok) {
        state.SkipWithError("archive does not open");
        return;
    }
    const uint64_t start = open.reader->GetDataAreaStart();
    std::vector<uint8_t> buffer(size);
    for (auto _ : state) {
        for (size_t done = 0; done < size; done += kStoredChunkSize) {
            const size_t piece = std::min<size_t>(kStoredChunkSize, size - done);
            source->ReadExactly(start + done, buffer.data() + done, piece);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    if (buffer != MemberBytes(size)) {
        state.SkipWithError("the bytes read differ from the member");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_CipherDecrypt(benchmark::State& state) {
    // A copy, because Decrypt works in place and the cached bytes are what ExtractStored compares
    // against.
    std::vector<uint8_t> bytes = MemberBytes(size_t(state.range(0)));
    GcaCipher cipher;
    cipher.SetKey(ByteString(kDefaultPassphrase) + "member.bin");
    for (auto _ : state) {
        // From the second pass on this deciphers its own output; only the time matters, not the
        // content.
        cipher.Decrypt(bytes.data(), int32_t(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

std::vector<WriterMember> ManyMembers(int64_t count) {
    std::vector<WriterMember> members(static_cast<size_t>(count));
    char name[64];
    for (int64_t i = 0; i < count; ++i) {
        // Member 12345 becomes data\folder345\file0012345.txt. Folders repeat every 1000 members,
        // while the file number keeps each name unique.
        std::snprintf(name, sizeof name, "data\\folder%03d\\file%07d.txt", int(i % 1000), int(i));
        members[size_t(i)].name = name;
        const std::string text = "member " + std::to_string(i) + "\n";
        members[size_t(i)].data.assign(text.begin(), text.end());
    }
    return members;
}

void BM_ListArchive(benchmark::State& state) {
    const int64_t count = state.range(0);
    WriterOptions options;
    options.compressHeader = true;
    std::string path =
        WriteArchive("list-" + std::to_string(count) + ".gca", options, ManyMembers(count));
    GcaArchive reader;
    for (auto _ : state) {
        reader.SetPath(path);
        if (reader.OpenArchive() != 1 || reader.GetEntryCount() != int32_t(count)) {
            state.SkipWithError("archive does not open");
            break;
        }
        // Summing the lengths and sizes gives the reads a result that DoNotOptimize can keep
        // alive.
        uint64_t total = 0;
        for (int32_t i = 0; i < int32_t(count); ++i) {
            total += reader.GetEntryName(i).size() + reader.GetEntrySize(i);
        }
        benchmark::DoNotOptimize(total);
        reader.CloseArchive();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    // The rate flag multiplies by the iterations and divides by the seconds, and kInvert takes the
    // reciprocal. With 10000 members at 2 ms per iteration, 1e-5 / 0.002 = 0.005, inverted to 200
    // ns.
    state.counters["ns_per_member"] =
        benchmark::Counter(double(count) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void MemberSizeArgs(benchmark::internal::Benchmark* b) {
    for (int64_t size : kMemberSizes) b->Arg(size);
}

BENCHMARK(BM_ExtractStored)->Apply(MemberSizeArgs);
BENCHMARK(BM_Crc32Update)->Apply(MemberSizeArgs);
BENCHMARK(BM_ReadArchiveFile)->Apply(MemberSizeArgs);
BENCHMARK(BM_ExtractEncrypted)->Apply(MemberSizeArgs);
BENCHMARK(BM_CipherDecrypt)->Apply(MemberSizeArgs);
BENCHMARK(BM_ListArchive)
    ->Arg(kMemberCounts[0])
    ->Arg(kMemberCounts[1])
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
