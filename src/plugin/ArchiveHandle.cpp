#include "plugin/ArchiveHandle.h"

#include <algorithm>

#include "archive/ExtractionEngine.h"
#include "archive/GcaArchive.h"
#include "archive/ParallelExtraction.h"

namespace duv {
namespace {

// Decoder threads for one GetFileData call. Each costs about 13 MiB at most
// (its workspace and two block slots of about 3.4 MiB), so four keep a 32-bit
// host's address space safe: about 60 MiB at the peak of a call, beside the
// reader's own 8.4 MiB at most.
constexpr unsigned kMaxPluginThreads = 4;

unsigned PluginThreads() {
    return std::min(ExtractionEngine::DefaultThreads(), kMaxPluginThreads);
}

}  // namespace

ArchiveHandle::ArchiveHandle() : reader(new GcaArchive) {}

ArchiveHandle::~ArchiveHandle() {
    delete reader;
    reader = nullptr;
}

int32_t ArchiveHandle::AllocateBuffers() {
    return reader->AllocateBuffers();
}
void ArchiveHandle::ReleaseBuffers() {
    reader->ReleaseBuffers();
}
void ArchiveHandle::SetPath(const ByteString& path) {
    reader->SetPath(path);
}
void ArchiveHandle::SetUsePassphrase(int32_t flag) {
    reader->SetUsePassphrase(flag);
}
void ArchiveHandle::SetPassphrase(const ByteString& passphrase) {
    reader->SetPassphrase(passphrase);
}
int32_t ArchiveHandle::OpenArchive() {
    return reader->OpenArchive();
}
int32_t ArchiveHandle::CloseArchive() {
    return reader->CloseArchive();
}
int32_t ArchiveHandle::GetEntryCount() {
    return reader->GetEntryCount();
}
ByteString ArchiveHandle::GetEntryName(int32_t index) {
    return reader->GetEntryName(index);
}
uint64_t ArchiveHandle::GetEntrySize(int32_t index) {
    return reader->GetEntrySize(index);
}
int32_t ArchiveHandle::ExtractToBuffer(int32_t index, void* destination) {
    // The threads live inside this call only; a member of one block, or a
    // machine of one core, stays on the calling thread.
    return ExtractToBufferParallel(*reader, index, destination, PluginThreads());
}

}  // namespace duv
