#include "archive/ArchiveBackedLoad.h"

#include <memory>

#include "archive/GcaArchive.h"
#include "stream/ArchiveMemberLoader.h"

namespace duv {
namespace {

// First entry whose name equals name byte for byte (letter case and
// separators as they are), or -1.
int32_t FindEntry(GcaArchive& reader, const ByteString& name) {
    const int32_t count = reader.GetEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        if (reader.GetEntryName(i) == name) return i;
    }
    return -1;
}

}  // namespace

int32_t LoadArchiveMember(const ByteString& archivePath, const ByteString& memberName,
                          uint64_t* size, uint8_t** data) {
    // The reader is destroyed on every way out, exceptions included; its
    // destructor closes the file and frees the work buffers.
    auto reader = std::make_unique<GcaArchive>();
    if (!reader->AllocateBuffers()) return 0;
    reader->SetPath(archivePath);
    if (!reader->OpenArchive()) return 0;
    const int32_t index = FindEntry(*reader, memberName);
    if (index < 0) return 0;
    // The buffer takes the low 32 bits of the size; a member of 4 GiB or more
    // is refused by the extraction before anything is written.
    *size = reader->GetEntrySize(index);
    *data = new uint8_t[uint32_t(*size)];
    if (!reader->ExtractToBuffer(index, *data)) return 0;
    reader->CloseArchive();
    reader->ReleaseBuffers();
    return 1;
}

void RegisterArchiveBackedLoad() {
    SetArchiveMemberLoader(&LoadArchiveMember);
}

}  // namespace duv
