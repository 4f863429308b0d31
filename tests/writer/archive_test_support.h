#pragma once
// Shared pieces of the archive writer tests: a scratch folder, file helpers,
// member sets, and a reader wrapper that lists an archive and extracts every
// member while recording the reader's messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/GcaArchive.h"
#include "support/TestInputs.h"
#include "writer/GcaWriter.h"

namespace duv::test {

// A folder of its own under the system's temporary folder, removed with all
// its contents at the end.
class ScratchDir {
  public:
    ScratchDir() {
        static std::atomic<int> serial{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = std::filesystem::temp_directory_path() /
               ("duv_writer_" + std::to_string(stamp) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(root);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string File(const std::string& name) const { return (root / name).string(); }
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    std::filesystem::path root;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline WriterMember Member(ByteString name, std::vector<uint8_t> data, uint32_t c1 = 0,
                           uint32_t c2 = 0, uint32_t c3 = 0) {
    WriterMember m;
    m.name = std::move(name);
    m.data = std::move(data);
    m.carried[0] = c1;
    m.carried[1] = c2;
    m.carried[2] = c3;
    return m;
}

// What the reader made of an archive.
struct ReadBack {
    bool opened = false;
    std::vector<ByteString> names;
    std::vector<uint64_t> sizes;
    std::vector<EntryInfo> infos;
    std::vector<int32_t> extracted;  // ExtractToBuffer results
    std::vector<std::vector<uint8_t>> data;
    std::vector<uint32_t> messages;  // codes in the order they came
    HeaderInfo header;
    int32_t solid = 0, compressed = 0, encrypted = 0, checksummed = 0;
    uint32_t dataAreaStart = 0;

    bool Saw(uint32_t code) const {
        for (uint32_t m : messages) {
            if (m == code) return true;
        }
        return false;
    }
};

struct ReadOptions {
    bool usePassphrase = true;
    ByteString passphrase;
    bool installHandler = true;  // records messages; answers 0 only to the solid index
};

// Opens the archive at path with a fresh reader, lists it and extracts every
// member.
inline ReadBack ReadArchive(const std::string& path, const ReadOptions& options = {}) {
    struct Recorder {
        std::vector<uint32_t> codes;
        static int32_t Handle(uint32_t code, ByteString, GcaArchive* reader) {
            static_cast<Recorder*>(reader->GetHandlerContext())->codes.push_back(code);
            return code == kMsgBuildSolidIndex ? 0 : -1;
        }
    } recorder;
    auto reader = std::make_unique<GcaArchive>();
    if (options.installHandler) {
        reader->SetHandlerContext(&recorder);
        reader->SetMessageHandler(&Recorder::Handle);
    }
    ReadBack result;
    reader->AllocateBuffers();
    reader->SetPath(path);
    reader->SetUsePassphrase(options.usePassphrase ? 1 : 0);
    reader->SetPassphrase(options.passphrase);
    result.opened = reader->OpenArchive() == 1;
    if (result.opened) {
        result.header = reader->GetHeaderInfo();
        result.solid = reader->IsSolid();
        result.compressed = reader->IsCompressed();
        result.encrypted = reader->IsEncrypted();
        result.checksummed = reader->IsChecksummed();
        result.dataAreaStart = reader->GetDataAreaStart();
        const int32_t count = reader->GetEntryCount();
        for (int32_t i = 0; i < count; ++i) {
            result.names.push_back(reader->GetEntryName(i));
            result.sizes.push_back(reader->GetEntrySize(i));
            result.infos.push_back(reader->GetEntryInfo(i));
            std::vector<uint8_t> buffer(size_t(result.sizes.back()) + 1);  // never empty
            result.extracted.push_back(reader->ExtractToBuffer(i, buffer.data()));
            buffer.pop_back();
            result.data.push_back(std::move(buffer));
        }
    }
    reader->ReleaseBuffers();
    result.messages = recorder.codes;
    return result;
}

// Every member listed with its name, size and carried words and extracted
// unchanged, with no member CRC complaint.
inline void ExpectMembers(const ReadBack& got, const std::vector<WriterMember>& members) {
    ASSERT_TRUE(got.opened);
    ASSERT_EQ(got.names.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        EXPECT_EQ(got.names[i], members[i].name);
        EXPECT_EQ(got.sizes[i], members[i].data.size());
        EXPECT_EQ(got.infos[i].carried1, members[i].carried[0]);
        EXPECT_EQ(got.infos[i].carried2, members[i].carried[1]);
        EXPECT_EQ(got.infos[i].carried3, members[i].carried[2]);
        EXPECT_EQ(got.extracted[i], 1);
        EXPECT_TRUE(got.data[i] == members[i].data);
    }
    EXPECT_FALSE(got.Saw(kMsgMemberCrc));
}

}  // namespace duv::test
