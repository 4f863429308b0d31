#pragma once
// Coded blocks written symbol by symbol, for tests of blocks whose LZP
// matches reach into what earlier blocks left in the table.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "codec/CodecStreams.h"

namespace duv::test {

// Symbols as they stand (no move-to-front, no runs), order-0 models.
constexpr uint32_t kPlainWord = 0x00005600;

// A block whose sorted rotations end in lastColumn (primary row given),
// followed by the LZP steps.
inline std::vector<uint8_t> LiteralBlock(const std::string& lastColumn, uint32_t primary,
                                         uint32_t blockSize, const std::vector<LzpStep>& steps) {
    std::vector<CodedSymbol> symbols;
    for (char c : lastColumn) symbols.push_back({uint8_t(c), 0});
    const uint32_t n = uint32_t(lastColumn.size());
    return BuildBlock({kMagicParamBlock, blockSize, n, primary, kPlainWord},
                      WriteSymbols(symbols, kPlainWord).coded, WriteLzp(steps));
}

}  // namespace duv::test
