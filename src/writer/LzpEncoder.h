#pragma once
// Last stage of the decoder, run backwards: LZP. The block is split into
// literals, which go on to the transform, and a coded stream of alternating
// literal-run and match lengths. A match copies from the position where the
// current two-byte context (the last two bytes, older one high) last
// occurred, so it needs no offset; the table of those positions is updated
// for every byte, literal or copied, exactly as the decoder updates its own.
//
// The decoder's table persists from block to block, so a context not yet
// seen in the current block may hold a stale position there. The encoder
// keeps its own table, clear at the start of every block, and matches only on contexts
// seen in the current block, where both tables agree.
#include <cstdint>
#include <vector>

#include "codec/BlockFormat.h"

namespace duv {

class LzpEncoder {
  public:
    // Matches shorter than minMatch (at least kLzpMinMatch) are sent as literals.
    explicit LzpEncoder(uint32_t minMatch = kLzpMinMatch);
    void SetMinMatch(uint32_t value);

    // Writes the literals of data[0..n) to literals (room for n bytes) and
    // appends the coded stream to out. Returns the number of literals.
    uint32_t Encode(const uint8_t* data, uint32_t n, uint8_t* literals, std::vector<uint8_t>& out);

  private:
    void Forget(const uint8_t* data, uint32_t n);

    uint32_t minMatch;
    // kLzpTableEntries positions, -1 when unseen (between blocks: all); empty
    // until the first block that can hold a match.
    std::vector<int32_t> table;
};

}  // namespace duv
