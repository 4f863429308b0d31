#pragma once
// Extraction of one member into a folder for Python, placed as gca extract
// places it: the member-name rule (output/SafePath.h), the folders on the way
// opened one at a time without following a link (output/SafeFolder.h), and
// the file written through an AtomicFile, so it appears under its name only
// once it decoded with a matching CRC-32.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "python/SharedArchive.h"
#include "text/MemberTargets.h"
#include "text/NameCodec.h"

namespace duv::python {

// Where every member of the session's archive goes (text/MemberTargets): the
// later of two members of one file name is written as "NAME (k).EXT", as by
// every front end.
MemberTargets FolderTargets(const SharedArchive& session, const NameCodec& codec);

// Returns the path written (for a folder entry, the folder made). Throws
// ModuleError: UnsafeName for a refused name or a link on the way,
// FileExists when the target exists and overwrite is false, BadArchive or
// OsError otherwise.
std::filesystem::path ExtractToFolder(SharedArchive& session, int32_t index,
                                      const std::filesystem::path& folder, const NameCodec& codec,
                                      const MemberTargets& targets, bool overwrite);

// The members listed, in order, each as ExtractToFolder extracts it, decoded
// across the session's decoder threads as gca extract decodes them; the
// first failure stops the run and is thrown (the members before it are
// written, no part of it or of any later one).
void ExtractAllToFolder(SharedArchive& session, const std::vector<int32_t>& members,
                        const std::filesystem::path& folder, const NameCodec& codec,
                        const MemberTargets& targets, bool overwrite);

}  // namespace duv::python
