/*
 * Builds pieces of JSON text that a caller joins into objects. The field functions return members
 * separated by ", " with no comma at either end, so the caller can put braces round them or append
 * fields of its own. Shown names pass through JsonString, which quotes and escapes them.
 */
#include "tool/JsonReport.h"

#include <cinttypes>
#include <cstdio>

#include "archive/GcaArchive.h"
#include "session/ArchiveSession.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"

namespace duv {
namespace {

const char* Bool(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::string JsonString(std::u32string_view text) {
    return "\"" + EscapeForJson(text) + "\"";
}

std::string CrcText(uint32_t crc) {
    // Eight digits and the closing zero take 9 of the 16 bytes; 0x1A2B becomes "00001a2b".
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIx32, crc);
    return text;
}

std::string JsonArchiveFields(GcaArchive& reader, const std::string& archiveArgument) {
    const HeaderInfo header = reader.GetHeaderInfo();
    std::string out = "\"version\": 1";
    out += ", \"archive\": " + JsonString(FileNameText(PathFromArgument(archiveArgument)));
    out += ", \"variant\": \"" + VariantName(header) + "\"";
    // The std::string is needed: two char pointers cannot be joined with +.
    out += std::string(", \"forwarded\": ") + Bool(header.forwarded);
    out += std::string(", \"solid\": ") + Bool(reader.IsSolid());
    out += std::string(", \"compressed\": ") + Bool(reader.IsCompressed());
    out += std::string(", \"checksummed\": ") + Bool(reader.IsChecksummed());
    out += std::string(", \"encrypted\": ") + Bool(reader.IsEncrypted());
    return out;
}

std::string JsonMemberFields(GcaArchive& reader, int32_t index, const NameCodec& codec) {
    const EntryInfo info = reader.GetEntryInfo(index);
    const ByteString stored = reader.GetEntryName(index);
    std::string out = "\"index\": " + std::to_string(index);
    out += ", \"name\": " + JsonString(codec.Decode(stored));
    // Different stored names can decode to the same shown text; the bytes still tell them apart.
    out += ", \"name_hex\": \"" + HexBytes(stored) + "\"";
    out += ", \"size\": " + std::to_string(info.size);
    out += ", \"packed_size\": " +
           (reader.IsSolid() ? std::string("null") : std::to_string(info.packedSize));
    out += ", \"crc32\": \"" + CrcText(info.crc) + "\"";
    return out;
}

}  // namespace duv
