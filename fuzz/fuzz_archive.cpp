// Fuzz target: an arbitrary file opened as an archive, listed, and every
// member extracted. Each input runs through two readers:
//   - one with its work buffers and a message handler that answers 0 to
//     every question, so a wrong CRC-32, a wrong passphrase or the question
//     before the solid-block index never stop it and the deep paths are
//     reached; it holds the seeds' passphrase;
//   - one as the plug-in's defaults leave it: no handler, no passphrase, and
//     no work buffers, so a compressed entry table is decoded in temporary
//     buffers and extraction is refused.
// Both readers live for the whole run: allocating the work buffers (up to
// 8.4 MiB) per input would cost more than the input itself. The LZP table therefore
// carries from input to input, as it carries from member to member in a host;
// no decoded byte may depend on it beyond what the decoder checks.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/GcaArchive.h"
#include "fuzz/FuzzReader.h"
#include "stream/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static duv::GcaArchive* deep = [] {
        auto* reader = new duv::GcaArchive;
        reader->AllocateBuffers();
        return reader;
    }();
    static duv::GcaArchive* plain = new duv::GcaArchive;
    auto source = std::make_shared<duv::MemoryByteSource>(data, size);
    duv::ExerciseArchive(*deep, source, {true, true, duv::ByteString(duv::kFuzzPassphrase)});
    duv::ExerciseArchive(*plain, source, {false, false, duv::ByteString()});
    return 0;
}
