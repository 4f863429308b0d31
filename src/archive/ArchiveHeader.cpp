// OpenArchive: the forwarding header "GCAX", the fixed header of "GCA0"
// (ordinary) and "GCA1" (solid) archives and their header block. The layers of
// the header block come off in a fixed order: decipher (header key), check
// word, CRC-32 of the plain text, then decode when the table is compressed.
#include "archive/ArchiveFormat.h"
#include "archive/GcaArchive.h"
#include "crypto/CipherRuns.h"
#include "stream/LittleEndian.h"
#include "stream/ReadFailure.h"

namespace duv {

namespace {

bool HasGcaPrefix(const uint8_t* header) {
    return (LittleEndian::Load32(header) & kMagicPrefixMask) == kMagicPrefix;
}

// The trailing words sit at the end of the header block: the check word needs
// 8 bytes there, the CRC-32 4.
uint32_t TrailingBytes(uint32_t flags) {
    if ((flags & kHeaderEnciphered) != 0) return kCheckWordFromEnd;
    if ((flags & kHeaderChecksummed) != 0) return kHeaderCrcFromEnd;
    return 0;
}

}  // namespace

void GcaArchive::ResetHeaderState() {
    headerRead = 0;
    entryCount = 0;
    decrypting = 0;
    indexBuilt = 0;
    solidResumeValid = false;
    solidBlockCount = 0;
    headerInfo = HeaderInfo{};
    ownOffsets.clear();
    snapshot.reset();
    solidIndex.reset();
    solidIndexFailure = ReadResult{};
    memberTotalKnown = false;
}

ByteString GcaArchive::KeyBase() const {
    return passphrase.empty() ? ByteString(kDefaultPassphrase) : passphrase;
}

int32_t GcaArchive::OpenArchive() {
    openError = ReadError::None;
    int32_t result = 0;
    try {
        result = ReadHeader();
    } catch (const ReadFailure& failure) {
        openError = failure.error;  // a compressed entry table that decodes badly
        throw;
    }
    // Why the header was refused, for front ends that explain it: a refused
    // question names itself; otherwise the file could not be opened, or the
    // header does not describe a readable archive.
    if (result != 0) openError = ReadError::None;
    if (result == 0 && openError == ReadError::None)
        openError = stream == nullptr || !stream->IsOpen() ? ReadError::Io : ReadError::Corrupt;
    return result;
}

int32_t GcaArchive::ReadHeader() {
    ResetHeaderState();
    if (OpenStream() == 0) return 0;
    uint8_t first[kFixedHeaderBytes];
    if (stream->Seek(0) == 0 || stream->Read(first, sizeof first) < sizeof first) return 0;
    if (!HasGcaPrefix(first)) return 0;
    bool forwarded = LittleEndian::Load32(first) == kMagicForward;
    uint64_t realOffset = 0;
    if (forwarded) {
        if (LittleEndian::Load32(first + 4) != 0) {
            ReportMessage(kMsgBadHeaderForm, ByteString());  // fails whatever the answer
            return 0;
        }
        realOffset = LittleEndian::Load64(first + 8);
    }
    uint8_t fixed[kFixedHeaderBytes];
    if (stream->Seek(realOffset) == 0 || stream->Read(fixed, sizeof fixed) < sizeof fixed) {
        return 0;
    }
    if (!HasGcaPrefix(fixed)) return 0;
    headerInfo.variant = char(fixed[3]);
    headerInfo.forwarded = forwarded;
    headerInfo.realHeaderOffset = realOffset;
    switch (fixed[3]) {
        case '0':
            solid = 0;
            break;
        case '1':
            solid = 1;
            break;
        case '3':
            return stream->Seek(realOffset) != 0 ? ParseGca3() : 0;
        default:
            if (ReportMessage(kMsgBadHeaderForm, ByteString()) != 0) return 0;
            break;
    }
    return ReadFixedHeader(realOffset, fixed, forwarded);
}

int32_t GcaArchive::ReadFixedHeader(uint64_t realOffset, const uint8_t* fixed, bool forwarded) {
    uint32_t flags = LittleEndian::Load32(fixed + 4);
    entryCount = int32_t(LittleEndian::Load32(fixed + 8));
    uint32_t headerSize = LittleEndian::Load32(fixed + 12);
    headerInfo.headerFlags = flags;
    headerInfo.headerSize = headerSize;
    dataAreaStart = forwarded ? kForwardedDataStart : headerSize;
    if (headerSize < kFixedHeaderBytes) return 0;
    // The whole header must lie inside the file before anything is allocated.
    uint64_t fileSize = stream->GetSize();
    if (headerSize > fileSize || realOffset > fileSize - headerSize) return 0;
    uint32_t blockBytes = headerSize - kFixedHeaderBytes;
    if (blockBytes < TrailingBytes(flags)) return 0;

    std::unique_ptr<uint8_t[]> block(new uint8_t[blockBytes]);
    if (stream->Read(block.get(), blockBytes) < blockBytes) return 0;
    if ((flags & kHeaderEnciphered) != 0 &&
        DecipherHeader(block.get(), blockBytes, block.get() + blockBytes - kCheckWordFromEnd) ==
            0) {
        return 0;
    }
    if ((flags & kHeaderChecksummed) != 0) {
        runningCrc = checksum.Update(fixed, kFixedHeaderBytes, 0);
        runningCrc = checksum.Update(block.get(), blockBytes - kHeaderCrcFromEnd, runningCrc);
        uint32_t stored = LittleEndian::Load32(block.get() + blockBytes - kHeaderCrcFromEnd);
        if (runningCrc != stored && ReportMessage(kMsgHeaderCrc, ByteString()) != 0) return 0;
    }
    std::unique_ptr<uint8_t[]> unpacked;
    TableView view;
    bool packed = (flags & kHeaderCompressed) != 0;
    if (LocateTable(block.get(), blockBytes, packed, sizeof(uint32_t), unpacked, view) == 0) {
        return 0;
    }
    return FillTables(view, false);
}

int32_t GcaArchive::DecipherHeader(uint8_t* bytes, uint64_t length, const uint8_t* checkWord) {
    if (usePassphrase == 0 && ReportMessage(kMsgNeedPassphrase, ByteString()) != 0) return 0;
    cipher.SetKey(KeyBase() + kHeaderKeySuffix);
    CipherInRuns(cipher, bytes, length);
    if (LittleEndian::Load32(checkWord) != 0 &&
        ReportMessage(kMsgWrongPassphrase, ByteString()) != 0) {
        return 0;
    }
    return 1;
}

}  // namespace duv
