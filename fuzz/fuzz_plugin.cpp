// Fuzz target: the plug-in module DUV.uve, loaded by name from this program's
// folder as its host loads it, driven through its five exports on an arbitrary
// archive file. Beside "no crash", it checks the host's side of the contract
// with the counting core.dll: every block of the host's heap that the
// plug-in hands over is a NUL-terminated name (or the name array), and once
// the fuzzer has freed them and released the archive, the count of live
// blocks is back where it started.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzReader.h"
#include "fuzz/MemoryFile.h"
#include "host/CoreCounters.h"
#include "host/PluginModule.h"

namespace {

using duv::PluginArchiveInfo;
using duv::PluginFileRequest;

constexpr char kMissingPath[] = "/nonexistent/fuzz/archive.gca";

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_plugin: %s\n", what);
    std::abort();
}

duv::PluginModule& Module() {
    static duv::PluginModule* module = [] {
        auto* m = new duv::PluginModule;
        if (!m->Loaded()) {
            std::fprintf(stderr, "%s\n", m->Error().c_str());
            std::abort();
        }
        return m;
    }();
    return *module;
}

// Lists the archive; frees what the plug-in handed over. Returns the count.
uint32_t List(duv::PluginModule& m, const PluginFileRequest& request) {
    PluginArchiveInfo info;
    std::memset(&info, 0xA5, sizeof info);
    if (m.GetFileInfo(&request, &info) == 0) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
        for (size_t i = 0; i < sizeof info; ++i) {
            if (bytes[i] != 0xA5) Fail("GetFileInfo failed but wrote into the info record");
        }
        return 0;
    }
    if (info.kind != duv::kPluginArchiveKind || info.banner == nullptr) Fail("bad info record");
    for (uint32_t i = 0; i < info.memberCount; ++i) {
        (void)std::strlen(info.memberNames[i]);  // asan: the name ends inside its block
        my_free(info.memberNames[i]);
    }
    my_free(info.memberNames);
    return info.memberCount;
}

void Extract(duv::PluginModule& m, PluginFileRequest request, int32_t index) {
    request.memberIndex = index;
    const uint32_t size = m.GetFileData(&request, nullptr);
    if (size > duv::kFuzzBufferLimit) return;
    // Exactly the member's size: a write past it is an asan report.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size == 0 ? 1 : size]);
    // A failed extraction (a damaged block) reports 0; anything else is the size.
    const uint32_t delivered = m.GetFileData(&request, buffer.get());
    if (delivered != size && delivered != 0) Fail("size changed between two calls");
}

}  // namespace

// The module is loaded before the first input, so its coverage counters are
// known from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Module();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static duv::MemoryFile file;
    duv::PluginModule& m = Module();
    file.Replace(data, size);
    const uint32_t liveAtStart = core_live_blocks();

    // The reader keeps the last non-empty passphrase: before a request without
    // one, set it to the seeds' one, so an input behaves the same whatever ran
    // before it.
    const bool withPassphrase = size != 0 && (data[size - 1] & 1) != 0;
    const PluginFileRequest prime{kMissingPath, 0, duv::kFuzzPassphrase, 0};
    if (!withPassphrase && m.GetFileInfo(&prime, nullptr) != 0) Fail("a missing archive listed");
    const PluginFileRequest request{file.Path().c_str(), 0,
                                    withPassphrase ? duv::kFuzzPassphrase : "", 0};

    const uint32_t count = List(m, request);
    for (uint32_t i = 0; i < count; ++i) {
        if (i == duv::kFuzzMembersFromStart &&
            count > duv::kFuzzMembersFromStart + duv::kFuzzMembersFromEnd) {
            i = count - duv::kFuzzMembersFromEnd;
        }
        Extract(m, request, int32_t(i));
    }
    // Out of range, and a member of an archive that did not list.
    if (m.GetFileData(&request, nullptr) != 0 && count == 0) Fail("size of a missing member");
    PluginFileRequest outside = request;
    outside.memberIndex = -1;
    if (m.GetFileData(&outside, nullptr) != 0) Fail("size of member -1");
    outside.memberIndex = int32_t(count);
    if (count < 0x7FFFFFFF && m.GetFileData(&outside, nullptr) != 0) Fail("size past the end");
    // A declined request for another path closes this archive and opens nothing.
    const PluginFileRequest declined{kMissingPath, 1, "", 0};
    uint8_t untouched = 0x5A;
    if (m.GetFileData(&declined, &untouched) != 0 || untouched != 0x5A) {
        Fail("a declined request delivered data");
    }
    m.ReleaseAll();

    if (core_live_blocks() != liveAtStart) Fail("host heap blocks leaked");
    return 0;
}
