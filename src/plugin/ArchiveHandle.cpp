#include "plugin/ArchiveHandle.h"

#include "archive/GcaArchive.h"

namespace duv {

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
    return reader->ExtractToBuffer(index, destination);
}

}  // namespace duv
