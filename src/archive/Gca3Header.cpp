// ParseGca3: the 32-byte "GCA3" header with its 64-bit header size. The
// archive-wide flags come from the header itself, the check word and the
// CRC-32 stand in the header (the CRC-32, always verified, covers the whole
// header with its own field zeroed), the records have the reader's own
// EntryInfo layout and every name a 16-bit length.
#include <algorithm>

#include "archive/ArchiveFormat.h"
#include "archive/GcaArchive.h"
#include "stream/LittleEndian.h"

namespace duv {

int32_t GcaArchive::ParseGca3() {
    int64_t at = stream->Tell();
    uint8_t head[kGca3HeaderBytes];
    if (at < 0 || stream->Read(head, sizeof head) < sizeof head) return 0;
    uint32_t flags = LittleEndian::Load32(head + 4);
    compressed = (flags & kGca3DataCompressed) != 0 ? 1 : 0;
    encrypted = (flags & kGca3DataEncrypted) != 0 ? 1 : 0;
    solid = (flags & kGca3Solid) != 0 ? 1 : 0;
    checksummed = 1;
    dataAreaStart = kForwardedDataStart;
    uint64_t headerSize = LittleEndian::Load64(head + 8);
    headerInfo.headerFlags = flags;
    headerInfo.headerSize = headerSize;

    // The header is held in one buffer and read, deciphered and checksummed
    // with 32-bit counts: a size of 4 GiB or more cannot be a real header.
    uint64_t fileSize = stream->GetSize();
    if (headerSize < kGca3HeaderBytes || headerSize > fileSize || headerSize > 0xFFFFFFFFu) {
        return 0;
    }
    if (uint64_t(at) > fileSize - headerSize) return 0;
    uint32_t size = uint32_t(headerSize);
    std::unique_ptr<uint8_t[]> header(new uint8_t[size]);
    std::copy(head, head + kGca3HeaderBytes, header.get());
    uint32_t blockBytes = size - kGca3HeaderBytes;
    if (stream->Read(header.get() + kGca3HeaderBytes, blockBytes) < blockBytes) return 0;

    uint8_t* bytes = header.get();
    if ((flags & kGca3HeaderEnciphered) != 0 &&
        DecipherHeader(bytes + kGca3CipherStart, size - kGca3CipherStart,
                       bytes + kGca3CheckWordOffset) == 0) {
        return 0;
    }
    uint32_t stored = LittleEndian::Load32(bytes + kGca3CrcOffset);
    LittleEndian::Store32(bytes + kGca3CrcOffset, 0);
    runningCrc = checksum.Update(bytes, size, 0);
    if (runningCrc != stored && ReportMessage(kMsgHeaderCrc, ByteString()) != 0) return 0;

    entryCount = int32_t(LittleEndian::Load32(bytes + kGca3CountOffset));
    std::unique_ptr<uint8_t[]> unpacked;
    TableView view;
    bool packed = (flags & kGca3HeaderCompressed) != 0;
    if (LocateTable(bytes + kGca3HeaderBytes, blockBytes, packed, 2 * sizeof(uint32_t), unpacked,
                    view) == 0) {
        return 0;
    }
    return FillTables(view, true);
}

}  // namespace duv
