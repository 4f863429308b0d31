// The entry table behind either header: locate the records and the name area
// (decoding a compressed table first) and fill the reader's entry lists. The
// file gives no limits inside the table, so every one is checked here:
// records that do not fit, names that run past the area, an unpacked size
// that no block sequence of the coded bytes could produce.
#include <algorithm>

#include "archive/ArchiveFormat.h"
#include "archive/GcaArchive.h"
#include "codec/BlockFormat.h"
#include "stream/LittleEndian.h"

namespace duv {

namespace {

// Largest unpacked table accepted: 256 MiB holds millions of entries, far
// beyond any real archive, and keeps a hostile size word from making the
// reader allocate gigabytes.
constexpr uint32_t kMaxUnpackedTable = 256u << 20;

// An unpacked size beyond the format's best ratio cannot be real.
bool PlausibleUnpackedSize(uint32_t unpacked, uint32_t codedBytes) {
    return unpacked <= kMaxUnpackedTable && unpacked <= MaxDecodedBytes(codedBytes);
}

// A name of "GCA0"/"GCA1": a one-byte length when the byte after it is 0x20 or
// more, else a 16-bit length. When the length byte is the area's last byte no
// following byte exists, and the one-byte form is the only reading that stays
// inside the area.
bool ReadShortOrLongName(const uint8_t*& p, const uint8_t* end, ByteString& name) {
    size_t remaining = size_t(end - p);
    if (remaining == 0) return false;
    uint32_t length = p[0];
    size_t lengthBytes = 1;
    if (remaining >= 2 && p[1] < kShortNameMinNextByte) {
        length |= uint32_t(p[1]) << 8;
        lengthBytes = 2;
    }
    if (length > remaining - lengthBytes) return false;
    name.assign(reinterpret_cast<const char*>(p + lengthBytes), length);
    p += lengthBytes + length;
    return true;
}

// A name of "GCA3": always a 16-bit length.
bool ReadLongName(const uint8_t*& p, const uint8_t* end, ByteString& name) {
    size_t remaining = size_t(end - p);
    if (remaining < 2) return false;
    uint32_t length = LittleEndian::Load16(p);
    if (length > remaining - 2) return false;
    name.assign(reinterpret_cast<const char*>(p + 2), length);
    p += 2 + length;
    return true;
}

EntryInfo RecordOfGca3(const uint8_t* r) {
    return EntryInfo{LittleEndian::Load32(r),      LittleEndian::Load32(r + 4),
                     LittleEndian::Load32(r + 8),  LittleEndian::Load32(r + 12),
                     LittleEndian::Load64(r + 16), LittleEndian::Load64(r + 24)};
}

EntryInfo RecordOfFixedHeader(const uint8_t* r) {
    return EntryInfo{LittleEndian::Load32(r + 4),  LittleEndian::Load32(r + 20),
                     LittleEndian::Load32(r + 24), LittleEndian::Load32(r + 28),
                     LittleEndian::Load32(r + 16), LittleEndian::Load32(r + 12)};
}

}  // namespace

int32_t GcaArchive::LocateTable(const uint8_t* block, uint32_t blockBytes, bool packed,
                                uint32_t codedStart, std::unique_ptr<uint8_t[]>& unpacked,
                                TableView& view) {
    const uint8_t* table = block;
    uint32_t tableBytes = blockBytes;
    if (packed) {
        if (blockBytes < codedStart) return 0;
        tableBytes = LittleEndian::Load32(block);
        if (DecodeTable(block + codedStart, blockBytes - codedStart, tableBytes, unpacked) == 0) {
            return 0;
        }
        table = unpacked.get();
    }
    uint64_t recordBytes = entryCount > 0 ? uint64_t(entryCount) * kEntryRecordBytes : 0;
    if (recordBytes > tableBytes) return 0;
    view.records = table;
    view.names = table + recordBytes;
    view.nameBytes = tableBytes - uint32_t(recordBytes);
    return 1;
}

int32_t GcaArchive::DecodeTable(const uint8_t* coded, uint32_t codedBytes, uint32_t unpackedSize,
                                std::unique_ptr<uint8_t[]>& unpacked) {
    if (!PlausibleUnpackedSize(unpackedSize, codedBytes)) return 0;
    // Work buffers made for this decode alone are freed again on every exit;
    // the archive file stays open.
    struct TemporaryBuffers {
        GcaArchive* reader;
        ~TemporaryBuffers() {
            if (reader != nullptr) reader->FreeBuffers();
        }
    } temporary{buffersReady == 0 ? this : nullptr};
    if (buffersReady == 0) AllocateBuffers();

    unpacked.reset(new uint8_t[unpackedSize]);
    MemoryStream in;
    in.Attach(coded, std::min<uint32_t>(codedBytes, 0x7FFFFFFF));
    MemoryStream out;
    out.Attach(unpacked.get(), unpackedSize);
    progressTotal = 0;
    EmptyLzpTable();
    CopyBlocks(out, in, unpackedSize);
    return 1;
}

int32_t GcaArchive::FillTables(const TableView& view, bool gca3) {
    uint32_t count = entryCount > 0 ? uint32_t(entryCount) : 0;
    ownNames.assign(count, ByteString());
    ownEntries.assign(count, EntryInfo{});
    if (!gca3) compressed = checksummed = encrypted = 0;
    const uint8_t* name = view.names;
    const uint8_t* end = view.names + view.nameBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = view.records + size_t(i) * kEntryRecordBytes;
        bool named = gca3 ? ReadLongName(name, end, ownNames[i])
                          : ReadShortOrLongName(name, end, ownNames[i]);
        if (!named) {
            ownNames.clear();
            ownEntries.clear();
            return 0;
        }
        if (gca3) {
            ownEntries[i] = RecordOfGca3(record);
            continue;
        }
        ownEntries[i] = RecordOfFixedHeader(record);
        uint32_t flags = LittleEndian::Load32(record);
        if ((flags & kEntryCompressed) != 0) compressed = 1;
        if ((flags & kEntryChecksummed) != 0) checksummed = 1;
        if ((flags & kEntryEncrypted) != 0) encrypted = 1;
    }
    headerRead = 1;
    return 1;
}

}  // namespace duv
