#pragma once
// The byte layout of archive headers, step by step. GcaWriter composes these;
// tests and fuzz seeds call the single steps to build headers that are damaged
// in one chosen way (a wrong CRC, a check word that is not 0, a name that runs
// past the table, ...).
//
// "GCA0"/"GCA1": 16-byte fixed header, then the header block:
//   uncompressed  entry records, name area
//   compressed    unpacked table size U, coded blocks of (records, name area)
//   then, when the header is enciphered or checksummed, the check word (0) and
//   the CRC-32 of everything before it, fixed header included. Enciphering
//   covers the whole block; the CRC is taken over the plain text.
// "GCA3": 32-byte header (magic, flags, 64-bit size, check word, CRC-32, entry
//   count, spare word), then the block: records + names, or U, a spare word and
//   the coded blocks. The CRC covers the whole plain header with its own field
//   zeroed; enciphering starts at byte 16.
#include <cstdint>
#include <vector>

#include "stream/ByteString.h"
#include "writer/BlockEncoder.h"

namespace duv {

// One entry as the writer knows it; each variant stores the fields it has.
struct EntryRecord {
    uint32_t flags = 0;  // GCA0/GCA1 entry flags
    uint32_t crc = 0;
    uint32_t carried[3] = {0, 0, 0};
    uint64_t size = 0;
    uint64_t packedSize = 0;
};

// Key strings. An empty passphrase stands for the format's default one.
ByteString EffectivePassphrase(const ByteString& passphrase);
ByteString HeaderKey(const ByteString& passphrase);
ByteString MemberKey(const ByteString& passphrase, const ByteString& name);  // ordinary archives
ByteString SolidKey(const ByteString& passphrase);

// GCA0/GCA1 name: the one-byte length when the name is 1 to 255 bytes long
// and starts with a byte of 0x20 or more (the reader tells the forms apart by
// the byte after the first length byte), else the 16-bit length. Empty names
// always take the 16-bit form, so no following byte decides them. Throws
// WriterError for names longer than kMaxTwoByteNameLength.
void AppendName(std::vector<uint8_t>& out, const ByteString& name);
// GCA3 name: always a 16-bit length. Throws WriterError past 0xFFFF bytes.
void AppendGca3Name(std::vector<uint8_t>& out, const ByteString& name);

// The 32-byte entry records followed by the name area.
std::vector<uint8_t> BuildEntryTable(const std::vector<EntryRecord>& records,
                                     const std::vector<ByteString>& names);
std::vector<uint8_t> BuildGca3EntryTable(const std::vector<EntryRecord>& records,
                                         const std::vector<ByteString>& names);

// U, then spareWords zero words, then the table coded as blocks.
std::vector<uint8_t> CompressTable(const std::vector<uint8_t>& table, uint32_t spareWords,
                                   const BlockEncoderOptions& encoder, uint32_t blockSize);

struct HeaderSettings {
    bool compress = false;
    bool checksum = true;  // GCA0/GCA1 only
    bool encipher = false;
    ByteString passphrase;
    BlockEncoderOptions encoder;
    uint32_t blockSize = kMaxBwtLength;
};

// The 16 fixed-header bytes; headerSize covers them and the block.
std::vector<uint8_t> BuildFixedHeaderPrefix(uint32_t magic, uint32_t flags, int32_t entryCount,
                                            uint32_t headerSize);
// Appends the two trailing words (check word 0, CRC-32 0) to a fixed header.
void AppendTrailingWords(std::vector<uint8_t>& header);
// Stores at end - 4 the CRC-32 of all bytes before it.
void SealFixedHeader(std::vector<uint8_t>& header);
// XORs bytes [from, end) with the key stream of key.
void EncipherFrom(std::vector<uint8_t>& bytes, size_t from, const ByteString& key);

// A complete "GCA0"/"GCA1" header: fixed header and header block.
std::vector<uint8_t> BuildFixedHeader(uint32_t magic, int32_t entryCount,
                                      const std::vector<uint8_t>& table,
                                      const HeaderSettings& settings);

// The 32 "GCA3" header bytes with check word and CRC-32 0.
std::vector<uint8_t> BuildGca3Prefix(uint32_t flags, uint64_t headerSize, int32_t entryCount);
// Stores at offset 20 the CRC-32 of the whole header with that field zeroed.
void SealGca3Header(std::vector<uint8_t>& header);
// A complete "GCA3" header; dataFlags are the data-area bits (compressed,
// encrypted, solid), the header bits come from settings.
std::vector<uint8_t> BuildGca3Header(uint32_t dataFlags, int32_t entryCount,
                                     const std::vector<uint8_t>& table,
                                     const HeaderSettings& settings);

// "GCAX", reserved 0, 64-bit offset of the real header.
std::vector<uint8_t> BuildForwardHeader(uint64_t realHeaderOffset);

}  // namespace duv
