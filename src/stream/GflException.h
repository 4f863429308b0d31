#pragma once
// The exception of the reader's lower layers: a stream delivered or took fewer
// bytes than asked, or a block broke the format's limits.
#include <cstdint>

#include "stream/ByteString.h"

namespace duv {

class GflException {
  public:
    // Code 5: fewer bytes could be read from the archive than asked, or a block
    // is damaged. Code 6: the destination took fewer bytes than asked.
    static constexpr uint32_t kShortRead = 5;
    static constexpr uint32_t kShortWrite = 6;

    explicit GflException(uint32_t code) : code(code) {}

    uint32_t code;
    ByteString text;  // always empty
};

}  // namespace duv
