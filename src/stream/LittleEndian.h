#pragma once
// Little-endian loads and stores (every integer of the archive and block
// formats is little-endian, whatever the machine). Shared by the streams, the
// decoders, the reader and the writer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace duv {

struct LittleEndian {
    static uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
    static uint32_t Load32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static uint64_t Load64(const uint8_t* p) { return Load32(p) | uint64_t(Load32(p + 4)) << 32; }
    static void Store16(uint8_t* p, uint16_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    static void Store32(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
    static void Store64(uint8_t* p, uint64_t v) {
        Store32(p, uint32_t(v));
        Store32(p + 4, uint32_t(v >> 32));
    }
    // Growing byte vectors, as the writer builds headers and blocks.
    static void Append32(std::vector<uint8_t>& out, uint32_t v) {
        const size_t at = out.size();
        out.resize(at + 4);
        Store32(out.data() + at, v);
    }
    static void Append64(std::vector<uint8_t>& out, uint64_t v) {
        Append32(out, uint32_t(v));
        Append32(out, uint32_t(v >> 32));
    }
    static void Store32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
        Store32(&out.at(at), v);
    }
};

}  // namespace duv
