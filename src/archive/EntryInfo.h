#pragma once
// One entry of the archive's table as the reader keeps it. The layout (32
// bytes, little-endian, no gaps) is also the on-disk entry record of "GCA3"
// archives.
#include <cstdint>

namespace duv {

struct EntryInfo {
    uint32_t crc = 0;       // CRC-32 of the member's unpacked bytes
    uint32_t carried1 = 0;  // three words taken over from the record, not interpreted
    uint32_t carried2 = 0;
    uint32_t carried3 = 0;
    uint64_t size = 0;        // unpacked size
    uint64_t packedSize = 0;  // bytes in the data area of an ordinary archive
};

static_assert(sizeof(EntryInfo) == 32, "EntryInfo is the 32-byte entry record");

}  // namespace duv
