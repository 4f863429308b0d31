#pragma once
// Hand-made coded streams for the decoder tests: symbol streams from a list of
// (symbol, run) pairs with the output they stand for, LZP streams from a list
// of (literal run, match length) pairs, and whole blocks around them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "codec/BlockFormat.h"
#include "codec/TestRangeEncoder.h"

namespace duv::test {

struct CodedSymbol {
    uint32_t symbol;
    uint32_t run;  // ignored without run lengths
};

struct SymbolStream {
    std::vector<uint8_t> coded;
    std::vector<uint8_t> expected;  // what the symbols stand for
};

// Codes `symbols` under the settings of `parameterWord`, keeping models of its
// own, and works out the bytes they decode to (move-to-front and runs).
inline SymbolStream WriteSymbols(const std::vector<CodedSymbol>& symbols, uint32_t parameterWord) {
    BlockParameters p = BlockParameters::FromWord(parameterWord);
    std::vector<uint32_t> symbolModel(256, 2048), lengthModel(32, 2048);
    std::vector<uint32_t> symbolContext(256 * 256, 2048), lengthContext(256 * 32, 2048);
    uint8_t table[256];
    std::iota(table, table + 256, 0);
    TestRangeEncoder rc;
    SymbolStream s;
    uint32_t ctx = 0;
    for (const CodedSymbol& c : symbols) {
        if (p.symbolMix == 0) {
            rc.EncodeBitTree(symbolModel.data(), 8, p.symbolShift, c.symbol);
        } else {
            rc.EncodeBitTreeMixed(symbolModel.data(), &symbolContext[ctx * 256], 8, p.symbolShift,
                                  p.symbolContextShift, p.symbolMix, c.symbol);
        }
        if (p.runLengths) {
            if (p.lengthMix == 0) {
                rc.EncodeLength(lengthModel.data(), p.lengthShift, c.run);
            } else {
                rc.EncodeLengthMixed(lengthModel.data(), &lengthContext[ctx * 32], p.lengthShift,
                                     p.lengthContextShift, p.lengthMix, c.run);
            }
        }
        uint8_t byte = static_cast<uint8_t>(c.symbol);
        if (p.moveToFront) {
            uint32_t rank = p.runLengths ? (c.symbol + 1) % 256 : c.symbol;
            byte = table[rank];
            std::rotate(table, table + rank, table + rank + 1);
        }
        uint32_t copies = 1;
        if (p.runLengths) copies = static_cast<int32_t>(c.run) < 0 ? 0 : c.run + 1;
        s.expected.insert(s.expected.end(), copies, byte);
        ctx = byte;
    }
    s.coded = rc.Finish();
    return s;
}

constexpr uint32_t kNoMatch = 0xFFFFFFFF;

struct LzpStep {
    uint32_t literalRun;
    uint32_t matchCode;  // match length less the minimum of 64, or kNoMatch
};

// The LZP stream of `steps`: each literal run, then its match unless kNoMatch.
inline std::vector<uint8_t> WriteLzp(const std::vector<LzpStep>& steps) {
    std::vector<uint32_t> literalModel(32, 2048), matchModel(32, 2048);
    TestRangeEncoder rc;
    for (const LzpStep& s : steps) {
        rc.EncodeLength(literalModel.data(), 6, s.literalRun);
        if (s.matchCode != kNoMatch) rc.EncodeLength(matchModel.data(), 6, s.matchCode);
    }
    return rc.Finish();
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct CodedBlockFields {
    uint32_t magic = kMagicParamBlock;
    uint32_t blockSize = 0;
    uint32_t bwtLength = 0;
    uint32_t primaryIndex = 0;
    uint32_t parameterWord = kFixedParameterWord;
};

// A coded block; the stream length fields are those of the streams unless
// given explicitly.
inline std::vector<uint8_t> BuildBlock(const CodedBlockFields& f,
                                       const std::vector<uint8_t>& symbols,
                                       const std::vector<uint8_t>& lzp) {
    std::vector<uint8_t> b;
    PutLe32(b, f.magic);
    PutLe32(b, f.blockSize);
    PutLe32(b, f.bwtLength);
    PutLe32(b, f.primaryIndex);
    PutLe32(b, static_cast<uint32_t>(symbols.size()));
    PutLe32(b, static_cast<uint32_t>(lzp.size()));
    if (f.magic == kMagicParamBlock) PutLe32(b, f.parameterWord);
    b.insert(b.end(), symbols.begin(), symbols.end());
    b.insert(b.end(), lzp.begin(), lzp.end());
    return b;
}

}  // namespace duv::test
