#pragma once
// Extraction of one member into a folder for Python, by the placement policy
// of gca extract (tool/ExtractTarget.h) and through an AtomicFile, so a
// member appears under its name only once it decoded with a matching CRC-32.
#include <cstdint>
#include <filesystem>

#include "python/ReaderSession.h"
#include "tool/NameCodec.h"

namespace duv::python {

// Returns the path written (for a folder entry, the folder made). Throws
// ModuleError: UnsafeName for a refused name or path, FileExists when the
// target exists and overwrite is false, BadArchive or OsError otherwise.
std::filesystem::path ExtractToFolder(ReaderSession& session, int32_t index,
                                      const std::filesystem::path& folder, const NameCodec& codec,
                                      bool overwrite);

}  // namespace duv::python
