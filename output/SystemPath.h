#pragma once
// A path handed over as 8-bit text in the system's code page (what the
// reader and the writer take) as a file-system path.
#include <filesystem>
#include <string>

namespace duv {

std::filesystem::path PathFromSystemBytes(const std::string& bytes);

}  // namespace duv
