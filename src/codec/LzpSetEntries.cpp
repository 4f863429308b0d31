#include "codec/LzpSetEntries.h"

#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"

namespace duv {

void LzpSetEntries::AddBlock(const uint8_t* out, uint32_t n) {
    if (all) return;
    // Past a table's worth of contexts a pass over the table is cheaper.
    if (n > kLzpTableEntries - contexts.size()) return AddAll();
    // Grown once and filled through a pointer, a loop the compiler turns
    // into vector code, where a push_back per byte tests the capacity and
    // stores the size each time: `gca test -j 1` of Shift-JIS takes 1.5%
    // less processor time (133.9 -> 131.9 ms, text 149.4 -> 148.0 ms).
    size_t base = contexts.size();
    contexts.resize(base + n);
    uint16_t* set = contexts.data() + base;
    for (uint32_t q = 0; q < n && q < 2; ++q) set[q] = q == 1 ? out[0] : 0;
    for (uint32_t q = 2; q < n; ++q) set[q] = static_cast<uint16_t>(out[q - 2] << 8 | out[q - 1]);
}

void LzpSetEntries::Add(const uint16_t* set, size_t n) {
    if (all) return;
    if (n > kLzpTableEntries - contexts.size()) return AddAll();
    contexts.insert(contexts.end(), set, set + n);
}

void LzpSetEntries::AddAll() {
    all = true;
    contexts.clear();
}

void LzpSetEntries::Empty(int32_t* table) {
    if (all) {
        ClearLzpTable(table);
    } else {
        for (uint16_t context : contexts) table[context] = -1;
    }
    all = false;
    contexts.clear();
}

}  // namespace duv
