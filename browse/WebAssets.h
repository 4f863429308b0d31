#pragma once
// The files of the browse page (browse/web/), built into the program.
#include <cstddef>
#include <string>

namespace duv {

struct WebAssetFile {
    const char* name;  // "index.html", "browse.js", ...
    const unsigned char* bytes;
    size_t size;
};

// The file of that name, or null.
const WebAssetFile* WebAsset(const std::string& name);

}  // namespace duv
