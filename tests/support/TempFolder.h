#pragma once
// A folder of its own for one test, removed with everything in it at the end.
// Paths handed to the code under test use backslashes on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include "platform/Win32.h"
#else
#include <sys/stat.h>
#endif

namespace duv::test {

class TempFolder {
  public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("duv-") + (info ? info->name() : "test") + "-";
        std::replace(name.begin(), name.end(), '/', '_');
        std::random_device random;
        name += std::to_string(random()) + std::to_string(random());
        root = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(root);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The native path of relative ("a/b" names a/b inside the folder).
    std::filesystem::path Native(const std::string& relative = "") const {
        return relative.empty() ? root : root / std::filesystem::path(relative);
    }

    // The same path spelled with backslashes, as the code under test takes it.
    std::string Path(const std::string& relative = "") const {
        std::string s = Native(relative).string();
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }

    void WriteFile(const std::string& relative, const std::string& bytes) const {
        std::ofstream out(Native(relative), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(Native(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void MakeFolder(const std::string& relative) const {
        std::filesystem::create_directories(Native(relative));
    }

    // Creates relative as a file of size bytes that takes (almost) no disk
    // space. False when the file system here cannot hold sparse files, or on
    // Windows outside wine, where the space would really be reserved.
    bool MakeSparseFile(const std::string& relative, uint64_t size) const {
        if (!SparseFilesCheap()) return false;
        WriteFile(relative, "");
        std::error_code error;
        std::filesystem::resize_file(Native(relative), size, error);
        if (error) return false;
#ifndef _WIN32
        struct stat info;
        if (::stat(Native(relative).c_str(), &info) != 0) return false;
        if (static_cast<uint64_t>(info.st_blocks) * 512 > (uint64_t{1} << 20)) {
            std::filesystem::remove(Native(relative), error);
            return false;
        }
#endif
        return true;
    }

  private:
    static bool SparseFilesCheap() {
#ifdef _WIN32
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
        return true;
#endif
    }

    std::filesystem::path root;
};

}  // namespace duv::test
