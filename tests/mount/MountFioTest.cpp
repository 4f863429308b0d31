// gca mount under fio: 64 jobs of random reads of 4 KiB to 1 MiB at once over
// a coded, a solid and an enciphered archive, mounted side by side, every
// read checked. fio itself writes the data first, with a verification header
// (CRC-32C, offset) in every 4 KiB, so each read of the mounted files checks
// every 4 KiB it brings back; that the files are the members' bytes is
// checked against gca cat beforehand. The reads bypass the kernel's page
// cache (O_DIRECT), so every one reaches the mount, and the mount's peak
// memory stays within its cache setting and the decoders' workspaces.
//
// A few seconds in make test; make soak sets DUV_FIO_SECONDS (and
// DUV_FIO_MIB, the size of each data file) for the long run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MountProcess.h"
#include "support/GcaProgram.h"

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

constexpr char kFio[] = "/usr/bin/fio";
constexpr int kFiles = 4;
constexpr unsigned kThreads = 4;
// Under AddressSanitizer or ThreadSanitizer the mount's memory is the
// sanitizer's (its shadow, freed blocks held back in quarantine, the threads'
// access histories): nothing to bound there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryBounded = false;
#else
constexpr bool kMemoryBounded = true;
#endif

double EnvironmentNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atof(text) : fallback;
}

// A figure of fio's JSON report: the first number after "name" : that
// follows the text after.
uint64_t JsonNumber(const std::string& json, const std::string& after, const std::string& name) {
    size_t at = json.find(after);
    if (at == std::string::npos) return UINT64_MAX;
    at = json.find("\"" + name + "\"", at);
    if (at == std::string::npos) return UINT64_MAX;
    at = json.find(':', at);
    return at == std::string::npos ? UINT64_MAX : std::strtoull(json.c_str() + at + 1, nullptr, 10);
}

// VmHWM of a process, in bytes.
uint64_t PeakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) << 10;
    }
    return 0;
}

TEST(MountFioTest, SixtyFourJobsOfRandomReadsGetTheMembersBytesInBoundedMemory) {
    ASSERT_EQ(access("/dev/fuse", R_OK | W_OK), 0) << "no /dev/fuse: the mount cannot run";
    ASSERT_EQ(access(kFio, X_OK), 0) << "fio is missing (the Debian package fio)";
    const double seconds = EnvironmentNumber("DUV_FIO_SECONDS", 3);
    const uint64_t fileMiB = uint64_t(EnvironmentNumber("DUV_FIO_MIB", 3));
    // Smaller than the data, so blocks are evicted and decoded again.
    const uint64_t cacheMiB = std::max<uint64_t>(8, fileMiB * kFiles / 2);
    const fs::path root =
        fs::temp_directory_path() / ("gca-fio-" + std::to_string(std::random_device()()));
    fs::create_directories(root / "source");

    // The data: fio's own, half of each buffer compressible, so the coded
    // archives code it rather than store it.
    RunResult wrote = WaitProgram(
        StartProgram(
            kFio,
            {"--name=data", "--directory=" + (root / "source").string(),
             "--nrfiles=" + std::to_string(kFiles), "--filesize=" + std::to_string(fileMiB) + "M",
             "--rw=write", "--bs=4k", "--verify=crc32c", "--do_verify=0", "--verify_state_save=0",
             "--buffer_compress_percentage=50", "--refill_buffers", "--output-format=terse"},
            {}, root),
        root);
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) names.push_back("data.0." + std::to_string(i));

    WriteFile(root / "passphrase.txt", "fio 64\n");
    const std::vector<std::string> formats = {"", "--solid", "--encrypt"};
    std::vector<std::unique_ptr<MountProcess>> mounts;
    std::string files;
    for (size_t k = 0; k < formats.size(); ++k) {
        SCOPED_TRACE(formats[k]);
        const fs::path archive = root / ("a" + std::to_string(k) + ".gca");
        const std::string key = " --passphrase-file " + Quote(root / "passphrase.txt");
        RunResult made = RunGca("create -q " + Quote(archive) + " -C " + Quote(root / "source") +
                                    " . " + formats[k] + (k == 2 ? key : ""),
                                root);
        ASSERT_EQ(made.status, 0) << made.err;
        for (const std::string& name : names) {
            RunResult cat =
                RunGca("cat " + Quote(archive) + " " + name + (k == 2 ? key : ""), root);
            ASSERT_EQ(cat.status, 0) << cat.err;
            ASSERT_TRUE(cat.out == ReadFile(root / "source" / name)) << name;
        }
        const fs::path point = root / ("m" + std::to_string(k));
        fs::create_directories(point);
        mounts.push_back(std::make_unique<MountProcess>());
        std::string error;
        ASSERT_TRUE(mounts.back()->Start(
            archive, point,
            {"-o", "cache=" + std::to_string(cacheMiB) + "M,threads=" + std::to_string(kThreads)},
            root, {"GCA_PASSPHRASE=fio 64"}, &error))
            << error;
        for (const std::string& name : names)
            files += (files.empty() ? "" : ":") + (point / name).string();
    }

    RunResult reads = WaitProgram(
        StartProgram(kFio,
                     {"--name=reads", "--filename=" + files, "--readonly", "--thread",
                      "--numjobs=64", "--rw=randread", "--bsrange=4k-1m", "--blockalign=4k",
                      "--direct=1", "--ioengine=psync", "--file_service_type=random",
                      "--verify=crc32c", "--verify_fatal=1", "--verify_state_save=0",
                      "--time_based", "--runtime=" + std::to_string(std::max(1, int(seconds))),
                      "--group_reporting", "--output-format=json"},
                     {}, root),
        root);
    EXPECT_EQ(reads.status, 0) << reads.err;
    EXPECT_EQ(reads.err.find("verify failed"), std::string::npos) << reads.err;
    const uint64_t ios = JsonNumber(reads.out, "\"read\"", "total_ios");
    EXPECT_EQ(JsonNumber(reads.out, "\"jobname\"", "error"), 0u) << reads.out.substr(0, 2000);
    EXPECT_GT(ios, 64u);
    EXPECT_NE(ios, UINT64_MAX);

    // Each mount's peak: the cache, the workspaces of its decoders (up to
    // about 7.3 MiB each: the threads' and two for the FUSE threads), and what the
    // program, its tables and libfuse take besides.
    const uint64_t bound = (cacheMiB + (kThreads + 2) * 8 + 48) << 20;
    for (size_t k = 0; k < mounts.size(); ++k) {
        const uint64_t peak = PeakMemory(mounts[k]->Pid());
        std::cout << "fio over " << (formats[k].empty() ? "coded" : formats[k]) << ": peak "
                  << (peak >> 20) << " MiB (cache " << cacheMiB << " MiB)\n";
        EXPECT_GT(peak, 0u);
        if (kMemoryBounded) {
            EXPECT_LE(peak, bound) << formats[k];
        }
        EXPECT_TRUE(mounts[k]->Unmount());
        EXPECT_EQ(mounts[k]->Wait(), 0) << mounts[k]->Stderr();
        EXPECT_EQ(mounts[k]->Stderr().find("damaged"), std::string::npos) << mounts[k]->Stderr();
    }
    std::cout << "fio: " << ios << " reads in " << seconds << " s, every 4 KiB verified\n";
    mounts.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace duv::testing
