#pragma once
// Inverse of the Burrows-Wheeler transform in its plain rotation form (no end
// marker): from the last column of the sorted rotations and the row of the
// unrotated text, rebuild the text.
#include <cstdint>

namespace duv {

class InverseTransform {
  public:
    // Writes n bytes to dst. `vector` holds at least n words of work space;
    // primaryIndex must be below n (not read when n is 0). With `scratch` (n
    // bytes, which may be src itself: src is not read once the vector is
    // built) long texts are rebuilt along several chains at once. `counts`
    // (256 words), where the caller has them, says how many bytes of src are
    // each value; without them src is counted here.
    static void Invert(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t primaryIndex,
                       uint32_t* vector, uint8_t* scratch = nullptr,
                       const uint32_t* counts = nullptr);
};

}  // namespace duv
