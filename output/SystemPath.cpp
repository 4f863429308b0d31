/*
 * Builds a file-system path from 8-bit text, widening it first on Windows.
 */
#include "output/SystemPath.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace duv {

std::filesystem::path PathFromSystemBytes(const std::string& bytes) {
#ifdef _WIN32
    // This call only measures; n is 0 for empty input or a failed conversion, and the path is then
    // empty.
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), wide.data(), n);
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(bytes);
#endif
}

}  // namespace duv
