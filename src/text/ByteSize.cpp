/*
 * Splits a size into its leading digits and a unit suffix, turns the suffix into a left shift, and
 * applies the shift only once the result is known to fit 64 bits.
 */
#include "text/ByteSize.h"

namespace duv {
namespace {

// More digits than this could overflow 64 bits before the unit is applied.
constexpr size_t kMostDigits = 15;

int UnitShift(const std::string& unit) {
    if (unit.empty()) return 0;
    if (unit == "K" || unit == "k") return 10;
    if (unit == "M" || unit == "m") return 20;
    if (unit == "G" || unit == "g") return 30;
    return -1;
}

}  // namespace

ByteSizeError ParseByteSize(const std::string& text, uint64_t* bytes) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return ByteSizeError::NotANumber;
    const int shift = UnitShift(text.substr(digits));
    if (shift < 0) return ByteSizeError::UnknownUnit;
    if (digits > kMostDigits) return ByteSizeError::TooLarge;
    const uint64_t value = std::stoull(text.substr(0, digits));
    // With G the shift is 30, so the largest number accepted is 2^34 - 1 = 17179869183; one more
    // would lose its top bit.
    if (value > (UINT64_MAX >> shift)) return ByteSizeError::TooLarge;
    *bytes = value << shift;
    return ByteSizeError::None;
}

}  // namespace duv
