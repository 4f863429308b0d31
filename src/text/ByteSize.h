#pragma once

#include <cstdint>
#include <string>

namespace duv {

// A size as people write it on a command line: digits, then K, M or G for
// binary multiples (1024, 1024^2, 1024^3), or no unit for bytes: "64M",
// "512K", "1048576". One reading for every option that takes a size (the
// writer's --block-size, the mount's cache=).
enum class ByteSizeError { None, NotANumber, UnknownUnit, TooLarge };

// Sets *bytes only when the text is a size.
ByteSizeError ParseByteSize(const std::string& text, uint64_t* bytes);

}  // namespace duv
