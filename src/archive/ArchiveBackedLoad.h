#pragma once
// The archive reader behind FileStream::LoadFromArchive: a temporary reader
// with its construction defaults (no passphrase, no message handler), so an
// enciphered header does not open and members of solid archives are refused.
#include <cstdint>

#include "stream/ByteString.h"

namespace duv {

// An ArchiveMemberLoader (stream/ArchiveMemberLoader.h).
int32_t LoadArchiveMember(const ByteString& archivePath, const ByteString& memberName,
                          uint64_t* size, uint8_t** data);

// Makes LoadArchiveMember the loader of every FileStream.
void RegisterArchiveBackedLoad();

}  // namespace duv
