/*
 * Builds archive headers in memory, from entry records and names to finished bytes. A table
 * builder lays out records and then names, HeaderBlock optionally compresses the result, and
 * BuildFixedHeader or BuildGca3Header puts the prefix in front, seals it with a CRC and enciphers
 * it last. That order matters: the CRC covers the header size and the plain text, so nothing may
 * change between sealing and enciphering. No state is kept between calls, and input that does not
 * fit a field throws WriterError.
 */
#include "writer/ArchiveLayout.h"

#include <algorithm>
#include <climits>

#include "archive/ArchiveFormat.h"
#include "crypto/CipherRuns.h"
#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "stream/LittleEndian.h"
#include "writer/WriterError.h"

namespace duv {

ByteString EffectivePassphrase(const ByteString& passphrase) {
    return passphrase.empty() ? ByteString(kDefaultPassphrase) : passphrase;
}

ByteString HeaderKey(const ByteString& passphrase) {
    // The suffix follows the substituted passphrase, so an empty passphrase and the default one
    // spelled out give the same header key.
    return EffectivePassphrase(passphrase) + kHeaderKeySuffix;
}

ByteString MemberKey(const ByteString& passphrase, const ByteString& name) {
    // The name is part of the key, so under one passphrase members with different names have
    // different keys, and a renamed member needs its data enciphered again.
    return EffectivePassphrase(passphrase) + name;
}

ByteString SolidKey(const ByteString& passphrase) {
    return EffectivePassphrase(passphrase);
}

void AppendName(std::vector<uint8_t>& out, const ByteString& name) {
    const size_t n = name.size();
    if (n > kMaxTwoByteNameLength) {
        throw WriterError("member name longer than " + std::to_string(kMaxTwoByteNameLength) +
                          " bytes");
    }
    // The name abc is written as 03 61 62 63, a 300-byte name starts with 2C 01, and an empty one
    // is 00 00. A short name whose first byte is below 0x20 needs the long form, or that byte
    // would be read as the high half of the length.
    const bool oneByteForm =
        n >= 1 && n <= kMaxOneByteNameLength && uint8_t(name[0]) >= kShortNameMinNextByte;
    out.push_back(uint8_t(n));
    if (!oneByteForm) out.push_back(uint8_t(n >> 8));  // at most 0x1F: marks the 16-bit form
    out.insert(out.end(), name.begin(), name.end());
}

void AppendGca3Name(std::vector<uint8_t>& out, const ByteString& name) {
    if (name.size() > 0xFFFF) throw WriterError("member name longer than 65535 bytes");
    out.push_back(uint8_t(name.size()));
    out.push_back(uint8_t(name.size() >> 8));
    out.insert(out.end(), name.begin(), name.end());
}

static void CheckCounts(const std::vector<EntryRecord>& records,
                        const std::vector<ByteString>& names) {
    if (records.size() != names.size()) throw WriterError("entry and name counts differ");
    // Keeps the record area within INT32_MAX bytes, which also lets the count fit the signed entry
    // count of the headers. With 32-byte records the limit is 67108863 members.
    if (records.size() > size_t(INT32_MAX) / kEntryRecordBytes) {
        throw WriterError("too many members");
    }
}

std::vector<uint8_t> BuildEntryTable(const std::vector<EntryRecord>& records,
                                     const std::vector<ByteString>& names) {
    CheckCounts(records, names);
    std::vector<uint8_t> table;
    table.reserve(records.size() * kEntryRecordBytes);
    for (const EntryRecord& r : records) {
        // Checked before the casts below, which would otherwise store a size of 0x100000005 as 5.
        if (r.size > UINT32_MAX || r.packedSize > UINT32_MAX) {
            throw WriterError("member too large for a GCA0/GCA1 archive (4 GiB or more)");
        }
        LittleEndian::Append32(table, r.flags);
        LittleEndian::Append32(table, r.crc);
        LittleEndian::Append32(table, 0);  // not read
        LittleEndian::Append32(table, uint32_t(r.packedSize));
        LittleEndian::Append32(table, uint32_t(r.size));
        for (uint32_t w : r.carried) LittleEndian::Append32(table, w);
    }
    // Names carry no index: the nth name belongs to the nth record, so both lists must be in the
    // same order.
    for (const ByteString& name : names) AppendName(table, name);
    return table;
}

std::vector<uint8_t> BuildGca3EntryTable(const std::vector<EntryRecord>& records,
                                         const std::vector<ByteString>& names) {
    CheckCounts(records, names);
    std::vector<uint8_t> table;
    table.reserve(records.size() * kEntryRecordBytes);
    for (const EntryRecord& r : records) {
        // Also 32 bytes, 4 + 12 + 8 + 8, but the size comes before the packed size, the reverse of
        // BuildEntryTable, and the entry flags are not written.
        LittleEndian::Append32(table, r.crc);
        for (uint32_t w : r.carried) LittleEndian::Append32(table, w);
        LittleEndian::Append64(table, r.size);
        LittleEndian::Append64(table, r.packedSize);
    }
    for (const ByteString& name : names) AppendGca3Name(table, name);
    return table;
}

std::vector<uint8_t> CompressTable(const std::vector<uint8_t>& table, uint32_t spareWords,
                                   const BlockEncoderOptions& encoder, uint32_t blockSize) {
    if (table.size() > UINT32_MAX) throw WriterError("entry table of 4 GiB or more");
    std::vector<uint8_t> out;
    LittleEndian::Append32(out, uint32_t(table.size()));
    for (uint32_t i = 0; i < spareWords; ++i) LittleEndian::Append32(out, 0);
    // An empty table adds no blocks, leaving just the zero length and the spare words. A block
    // size out of range throws std::invalid_argument here, not WriterError.
    BlockEncoder(encoder).EncodeBlocks(table.data(), table.size(), out, blockSize);
    return out;
}

std::vector<uint8_t> BuildFixedHeaderPrefix(uint32_t magic, uint32_t flags, int32_t entryCount,
                                            uint32_t headerSize) {
    std::vector<uint8_t> header;
    LittleEndian::Append32(header, magic);
    LittleEndian::Append32(header, flags);
    LittleEndian::Append32(header, uint32_t(entryCount));
    LittleEndian::Append32(header, headerSize);
    return header;
}

void AppendTrailingWords(std::vector<uint8_t>& header) {
    LittleEndian::Append32(header, 0);  // check word: 0 in the plain text
    LittleEndian::Append32(header, 0);  // CRC-32, filled by SealFixedHeader
}

void SealFixedHeader(std::vector<uint8_t>& header) {
    // The header must already end with the words from AppendTrailingWords; on a shorter buffer
    // this subtraction would wrap. In a 124-byte header the CRC covers bytes 0 to 119, check word
    // included, and is stored at 120.
    const size_t end = header.size() - kHeaderCrcFromEnd;
    LittleEndian::Store32(header, end, Crc32().Update(header.data(), uint32_t(end), 0));
}

void EncipherFrom(std::vector<uint8_t>& bytes, size_t from, const ByteString& key) {
    // A new cipher for each call starts the key stream at the byte at from, not at the start of
    // the buffer. As it is an XOR, a second call with the same arguments restores the bytes.
    GcaCipher cipher;
    cipher.SetKey(key);
    if (from < bytes.size()) CipherInRuns(cipher, bytes.data() + from, bytes.size() - from);
}

static std::vector<uint8_t> HeaderBlock(const std::vector<uint8_t>& table, uint32_t spareWords,
                                        const HeaderSettings& settings) {
    // Without compression the spare words are dropped as well; they exist only behind the unpacked
    // size.
    if (!settings.compress) return table;
    return CompressTable(table, spareWords, settings.encoder, settings.blockSize);
}

static uint32_t HeaderSize32(uint64_t size) {
    // Applies to GCA3 too, although its size field has 64 bits, because the CRC call takes a
    // 32-bit length.
    if (size > UINT32_MAX) throw WriterError("archive header of 4 GiB or more");
    return uint32_t(size);
}

std::vector<uint8_t> BuildFixedHeader(uint32_t magic, int32_t entryCount,
                                      const std::vector<uint8_t>& table,
                                      const HeaderSettings& settings) {
    const std::vector<uint8_t> block = HeaderBlock(table, 0, settings);
    // Enciphering alone also brings the trailing words; the CRC word then stays 0 in the plain
    // text, as only the checksum setting seals the header.
    const bool trailing = settings.checksum || settings.encipher;
    const uint32_t flags = (settings.compress ? kHeaderCompressed : 0) |
                           (settings.checksum ? kHeaderChecksummed : 0) |
                           (settings.encipher ? kHeaderEnciphered : 0);
    // The size goes into the prefix before sealing, so the trailing words are counted ahead of
    // being appended: a 100-byte block with a checksum gives 16 + 100 + 8 = 124.
    const uint64_t size = uint64_t(kFixedHeaderBytes) + block.size() + (trailing ? 8 : 0);
    std::vector<uint8_t> header =
        BuildFixedHeaderPrefix(magic, flags, entryCount, HeaderSize32(size));
    // Grown to its size first and then filled: GCC 12 takes an insert into
    // the 16-byte prefix for a copy past its end (a false -Warray-bounds).
    header.resize(kFixedHeaderBytes + block.size());
    std::copy(block.begin(), block.end(), header.begin() + kFixedHeaderBytes);
    if (trailing) AppendTrailingWords(header);
    if (settings.checksum) SealFixedHeader(header);
    // The first 16 bytes stay plain, so a reader can learn from the flags that the rest is
    // enciphered.
    if (settings.encipher) EncipherFrom(header, kFixedHeaderBytes, HeaderKey(settings.passphrase));
    return header;
}

std::vector<uint8_t> BuildGca3Prefix(uint32_t flags, uint64_t headerSize, int32_t entryCount) {
    std::vector<uint8_t> header;
    LittleEndian::Append32(header, kMagicGca3);
    LittleEndian::Append32(header, flags);
    LittleEndian::Append64(header, headerSize);
    LittleEndian::Append32(header, 0);  // check word
    LittleEndian::Append32(header, 0);  // CRC-32
    LittleEndian::Append32(header, uint32_t(entryCount));
    LittleEndian::Append32(header, 0);  // not read
    return header;
}

void SealGca3Header(std::vector<uint8_t>& header) {
    // Clearing the field first makes sealing repeatable: a header sealed again after a change gets
    // the same CRC as one built that way from the start.
    LittleEndian::Store32(header, kGca3CrcOffset, 0);
    LittleEndian::Store32(header, kGca3CrcOffset,
                          Crc32().Update(header.data(), uint32_t(header.size()), 0));
}

std::vector<uint8_t> BuildGca3Header(uint32_t dataFlags, int32_t entryCount,
                                     const std::vector<uint8_t>& table,
                                     const HeaderSettings& settings) {
    // The one spare word puts the coded blocks 8 bytes into a compressed block, against 4 in
    // GCA0/GCA1.
    const std::vector<uint8_t> block = HeaderBlock(table, 1, settings);
    const uint32_t flags = dataFlags | (settings.compress ? kGca3HeaderCompressed : 0) |
                           (settings.encipher ? kGca3HeaderEnciphered : 0);
    const uint64_t size = uint64_t(kGca3HeaderBytes) + block.size();
    std::vector<uint8_t> header = BuildGca3Prefix(flags, HeaderSize32(size), entryCount);
    header.insert(header.end(), block.begin(), block.end());
    // Done whatever settings.checksum says; this variant has no flag for it.
    SealGca3Header(header);
    // Starts inside the 32-byte prefix, so the check word, CRC and entry count are enciphered
    // along with the block, while magic, flags and size stay readable.
    if (settings.encipher) EncipherFrom(header, kGca3CipherStart, HeaderKey(settings.passphrase));
    return header;
}

std::vector<uint8_t> BuildForwardHeader(uint64_t realHeaderOffset) {
    std::vector<uint8_t> header;
    LittleEndian::Append32(header, kMagicForward);
    LittleEndian::Append32(header, 0);
    // Takes bytes 8 to 15 of a 16-byte header that has neither a CRC nor enciphering.
    LittleEndian::Append64(header, realHeaderOffset);
    return header;
}

}  // namespace duv
