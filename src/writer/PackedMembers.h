#pragma once
// The members of an ordinary archive as packed members (GcaWriter.h), so that
// a new archive can take them over without decoding and coding them again:
// where each one's bytes lie in the file, how they are coded, and under which
// key they are enciphered.
#include <string>
#include <vector>

#include "archive/GcaArchive.h"
#include "stream/ByteString.h"
#include "writer/GcaWriter.h"

namespace duv {

// One packed member per entry of the open, ordinary (not solid) archive in
// reader, whose file is path. passphrase is the one the archive was opened
// with (empty: the default one). Member i starts where the packed sizes of
// the members before it end; sizes that run past the end of the file are
// found when the bytes are read. Throws WriterError for a solid archive or
// packed sizes whose sum overflows.
std::vector<PackedMember> PackedMembersOf(GcaArchive& reader, const std::string& path,
                                          const ByteString& passphrase);

}  // namespace duv
