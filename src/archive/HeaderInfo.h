#pragma once
// What OpenArchive found in the archive's header, for display: the variant
// letter of the real header, whether a "GCAX" forwarding header led to it and
// where it stands, its flags as stored and its size (fixed header or 32-byte
// "GCA3" header plus the header block).
#include <cstdint>

namespace duv {

struct HeaderInfo {
    char variant = 0;  // '0', '1', '3' (or the unrecognised letter a handler let through)
    bool forwarded = false;
    uint64_t realHeaderOffset = 0;
    uint32_t headerFlags = 0;
    uint64_t headerSize = 0;
};

}  // namespace duv
