#pragma once
// Little-endian loads from the archive's bytes (every integer of the format is
// little-endian, whatever the machine).
#include <cstdint>

namespace duv {

struct LittleEndian {
    static uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
    static uint32_t Load32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static uint64_t Load64(const uint8_t* p) { return Load32(p) | uint64_t(Load32(p + 4)) << 32; }
    static void Store32(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
};

}  // namespace duv
