#pragma once
// Last stage of a coded block: LZP expansion. A second range-coded stream
// alternates literal-run lengths and match lengths; a match copies from where
// the current two-byte context (the last two output bytes, older one high)
// last occurred, so it carries no offset. The table of those positions lives
// with the reader and persists from block to block.
#include <cstdint>

#include "stream/MemoryStream.h"

namespace duv {

class LzpExpander {
  public:
    explicit LzpExpander(int32_t* lzpTable) : table(lzpTable) {}

    // Writes exactly blockSize bytes to dst from `literalCount` literals and the
    // coded stream. Throws ReadFailure(Corrupt) for a match source that is negative
    // or not below the output position, and for a literal run or match that
    // would read past the literals or write past blockSize.
    void Expand(uint8_t* dst, const uint8_t* literals, uint32_t literalCount, MemoryStream& coded,
                uint32_t blockSize);

  private:
    void RecordContexts(const uint8_t* dst, uint32_t from, uint32_t to);

    int32_t* table;
};

}  // namespace duv
