#pragma once
// FileStream::LoadFromArchive finds the sibling archive that should hold a
// path's bytes; reading the member out of it needs the archive reader, which
// lives in a layer above the streams. That layer registers the reader here.
#include <cstdint>

#include "stream/ByteString.h"

namespace duv {

// Loads the first member named memberName (byte for byte) of the archive at
// archivePath. Before extracting, it stores the member's full 64-bit size in
// *size and a heap buffer (new uint8_t[low 32 bits of the size]) in *data; the
// caller owns that buffer from then on, also when the loader then fails or
// throws. Returns 1 when the member's bytes are in the buffer, else 0.
using ArchiveMemberLoader = int32_t (*)(const ByteString& archivePath, const ByteString& memberName,
                                        uint64_t* size, uint8_t** data);

void SetArchiveMemberLoader(ArchiveMemberLoader loader);
ArchiveMemberLoader GetArchiveMemberLoader();  // null until one is set

}  // namespace duv
