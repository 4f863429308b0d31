#pragma once
// Which entries of an LZP context table may hold a position, so the table is
// put back to empty (every entry -1) for the cost of those entries alone: a
// run of small members does not pay a pass over all 65,536 entries each. A
// decoded block sets exactly the contexts of its own bytes (the two bytes
// before each, older one high, 0 before the block's start).
//
// A table of unknown contents (one a caller was handed, one whose expansion
// stopped part way) counts as set everywhere until it is emptied once.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace duv {

class LzpSetEntries {
  public:
    // The contexts a block of n decoded bytes set.
    void AddBlock(const uint8_t* out, uint32_t n);
    // Contexts set one by one (the entries an engine applies to the table).
    void Add(const uint16_t* contexts, size_t n);
    // Any entry may hold a position.
    void AddAll();
    // Every recorded entry (every entry after AddAll) back to -1.
    void Empty(int32_t* table);

  private:
    std::vector<uint16_t> contexts;
    bool all = true;
};

}  // namespace duv
