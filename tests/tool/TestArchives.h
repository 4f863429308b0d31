#pragma once
// What the gca and mount tests feed the program: content that compresses like
// real resources, the source tree every round trip stores, and archives made
// by the writer itself (for names and options gca create never makes).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/GcaProgram.h"
#include "writer/GcaWriter.h"

namespace duv::testing {

using NamedContents = std::vector<std::pair<std::string, std::string>>;

// Text and binary content that compresses like real resources: lines of a
// counter and a table of 16-bit samples.
inline std::string MakeContent(size_t size, uint32_t seed) {
    std::string s;
    std::mt19937 random(seed);
    while (s.size() < size) {
        s += "line " + std::to_string(s.size()) + " of resource " + std::to_string(seed) + "\n";
        for (int i = 0; i < 32; ++i) s.push_back(static_cast<char>(random() % 7 + (i & 1) * 64));
    }
    s.resize(size);
    return s;
}

// The files every round trip and mount stores, in source: Japanese names
// (0x5C is the second byte of both 表 and ソ in Shift-JIS; ﾌｧｲﾙ is half-width
// katakana), an empty file, nested folders, and a file of bigSize bytes.
inline std::filesystem::path MakeSourceTree(const std::filesystem::path& source, size_t bigSize) {
    namespace fs = std::filesystem;
    WriteFile(source / "a.txt", "hello\n");
    WriteFile(source / "empty.bin", "");
    WriteFile(source / "sub" / "dir" / "big.bin", MakeContent(bigSize, 1));
    WriteFile(source / fs::path(u8"日本語") / fs::path(u8"表示.txt"), MakeContent(5000, 2));
    WriteFile(source / fs::path(u8"日本語") / fs::path(u8"ソート.txt"), MakeContent(70, 3));
    WriteFile(source / fs::path(u8"ﾌｧｲﾙ.txt"), MakeContent(1234, 4));
    return source;
}

// The archive at path, written by the writer with options from members
// (name as stored, bytes).
inline std::filesystem::path WriteArchiveFile(const std::filesystem::path& archive,
                                              const NamedContents& members,
                                              const WriterOptions& options = WriterOptions()) {
    std::vector<WriterMember> list;
    for (const auto& [name, data] : members) {
        WriterMember m;
        m.name = name;
        m.data.assign(data.begin(), data.end());
        list.push_back(std::move(m));
    }
    std::string error;
    EXPECT_TRUE(GcaWriter(options).Write(archive.string(), list, &error)) << error;
    return archive;
}

}  // namespace duv::testing
