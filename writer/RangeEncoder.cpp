#include "writer/RangeEncoder.h"

namespace duv {

void RangeEncoder::PutByte(uint32_t byte) {
    if (leadingBytes > 0) {
        --leadingBytes;
        return;
    }
    out->push_back(static_cast<uint8_t>((previous << 1) | (byte >> 7)));
    previous = byte;
}

void RangeEncoder::ShiftLow() {
    if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
        uint32_t carry = static_cast<uint32_t>(low >> 32);
        PutByte((cache + carry) & 0xFF);
        for (; cacheSize > 1; --cacheSize) PutByte((0xFF + carry) & 0xFF);
        cacheSize = 0;
        cache = static_cast<uint32_t>(low >> 24) & 0xFF;
    }
    ++cacheSize;
    low = (low & 0x00FFFFFF) << 8;
}

uint32_t RangeEncoder::Finish() {
    // Any value in [low, low + range) decodes the same decisions; the one with
    // the most trailing zeros leaves the fewest bytes to write.
    for (int b = 32; b > 0; --b) {
        uint64_t mask = (uint64_t{1} << b) - 1;
        uint64_t value = (low + mask) & ~mask;
        if (value < low + range) {
            low = value;
            break;
        }
    }
    for (int i = 0; i < 5; ++i) ShiftLow();
    PutByte(0);
    while (out->size() > start && out->back() == 0) out->pop_back();
    return static_cast<uint32_t>(out->size() - start);
}

}  // namespace duv
