#pragma once
// The words gca shows for an archive's flags (gca info, the browse page's
// header): the stored header flags, whose bits differ between the variants,
// and the archive's own (compressed, checksummed, encrypted, solid).
#include <string>

#include "archive/HeaderInfo.h"

namespace duv {

class GcaArchive;

// "header compressed, solid", ...; "none" when no flag is set.
std::string HeaderFlagNames(const HeaderInfo& header);
std::string ArchiveFlagNames(GcaArchive& reader);

}  // namespace duv
