#pragma once
// The pieces of the tool's JSON output (list, test and info --json), one
// schema for all three, "version": 1. Objects are written member by member
// as the command goes, never built whole in memory. The schema, documented
// in gca list --help:
//   archive fields  "version", "archive" (the file name), "variant" ("GCA0",
//                   "GCA1", "GCA3"), "forwarded", "solid", "compressed",
//                   "checksummed", "encrypted" (booleans)
//   member fields   "index" (in the entry table), "name" (the shown name,
//                   U+FFFD for bytes that do not decode), "name_hex" (the
//                   stored bytes), "size", "packed_size" (null when solid),
//                   "crc32" (eight hex digits, as in the text listing)
#include <cstdint>
#include <string>

#include "text/NameCodec.h"

namespace duv {

class GcaArchive;

std::string JsonString(std::u32string_view text);

// "version" and the archive fields, without braces, ", " between them.
std::string JsonArchiveFields(GcaArchive& reader, const std::string& archiveArgument);

// The member fields of entry index, without braces.
std::string JsonMemberFields(GcaArchive& reader, int32_t index, const NameCodec& codec);

// The CRC-32 as the listings show it: eight lowercase hex digits.
std::string CrcText(uint32_t crc);

}  // namespace duv
