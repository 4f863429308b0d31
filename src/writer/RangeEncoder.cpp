#include "writer/RangeEncoder.h"

namespace duv {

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
