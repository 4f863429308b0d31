#include "writer/BlockEncoder.h"

#include <algorithm>
#include <stdexcept>

namespace duv {
namespace {

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void SetWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The position XOR is its own inverse: literal bytes 0, 1023, 2046, ... are
// XORed with the low byte of their position.
void ApplyPositionXor(uint8_t* literals, uint32_t n) {
    for (uint32_t i = 0; i < n; i += kPositionXorStride) literals[i] ^= static_cast<uint8_t>(i);
}


// Settings whose transforms are the same: LZP alike, position XOR alike.
bool SameTransform(const BlockSetting& a, const BlockSetting& b) {
    return std::max(a.lzpMinMatch, kLzpMinMatch) == std::max(b.lzpMinMatch, kLzpMinMatch) &&
           ((a.parameterWord ^ b.parameterWord) & kParamPositionXor) == 0;
}

}  // namespace

BlockEncoder::BlockEncoder(const BlockEncoderOptions& options) : options(options) {
    settings.push_back({options.parameterWord, options.lzpMinMatch});
    settings.insert(settings.end(), options.alternatives.begin(), options.alternatives.end());
    for (const BlockSetting& setting : settings) {
        const BlockParameters p = BlockParameters::FromWord(setting.parameterWord);
        if (p.symbolMix > kMaxMixWeight || p.lengthMix > kMaxMixWeight) {
            throw std::invalid_argument("block parameter word: mix weight above 4");
        }
    }
}

void BlockEncoder::EncodeBlock(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out) {
    if (n > kMaxBwtLength) throw std::invalid_argument("block larger than 0x100000 bytes");
    const bool tryCoded = !options.store && (n > 0 || options.forceCoded);
    if (tryCoded && EncodeCoded(data, n, out)) return;
    lastChoice = -1;
    EncodeStored(data, n, out);
}

void BlockEncoder::EncodeBlocks(const uint8_t* data, size_t n, std::vector<uint8_t>& out,
                                uint32_t blockSize) {
    if (blockSize == 0 || blockSize > kMaxBwtLength) {
        throw std::invalid_argument("block size outside 1..0x100000");
    }
    for (size_t done = 0; done < n;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(blockSize, n - done));
        EncodeBlock(data + done, piece, out);
        done += piece;
    }
}

void BlockEncoder::EncodeStored(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out) {
    PutWord(out, kMagicStoredBlock);
    PutWord(out, n);
    out.insert(out.end(), data, data + n);
}

// LZP, position XOR and rotation sort of data[0..n) under setting: the last
// column, its primary index and the LZP stream.
void BlockEncoder::Transform(const uint8_t* data, uint32_t n, const BlockSetting& setting) {
    if (literals.size() < n) {
        literals.resize(n);
        lastColumn.resize(n);
    }
    lzpStream.clear();
    lzp.SetMinMatch(setting.lzpMinMatch);
    bwtLength = lzp.Encode(data, n, literals.data(), lzpStream);
    if (setting.parameterWord & kParamPositionXor) ApplyPositionXor(literals.data(), bwtLength);
    primaryIndex = bwt.Transform(literals.data(), bwtLength, lastColumn.data());
}

// The whole block of the current transform under setting's word, in block;
// false when a decision cannot be coded.
bool BlockEncoder::CodeSymbols(uint32_t n, const BlockSetting& setting,
                               std::vector<uint8_t>& block) {
    const bool fixed = setting.parameterWord == kFixedParameterWord;
    const uint32_t headerSize = fixed ? kFixedHeaderSize : kParamHeaderSize;
    block.assign(headerSize, 0);
    if (!symbols.Encode(lastColumn.data(), bwtLength, setting.parameterWord, block)) return false;
    const size_t symbolLength = block.size() - headerSize;
    block.insert(block.end(), lzpStream.begin(), lzpStream.end());
    SetWord(block, 0, fixed ? kMagicFixedBlock : kMagicParamBlock);
    SetWord(block, 4, n);
    SetWord(block, 8, bwtLength);
    SetWord(block, 12, primaryIndex);
    SetWord(block, 16, static_cast<uint32_t>(symbolLength));
    SetWord(block, 20, static_cast<uint32_t>(lzpStream.size()));
    if (!fixed) SetWord(block, 24, setting.parameterWord);
    return true;
}

// Appends the smallest coded block of the settings and returns true, or
// leaves out as it was and returns false when no setting can code the block,
// or the smallest would not fit the reader's block buffer or (unless forced)
// would not be smaller than the stored block.
bool BlockEncoder::EncodeCoded(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out) {
    std::vector<bool> tried(settings.size(), false);
    best.clear();
    int choice = -1;
    for (size_t first = 0; first < settings.size(); ++first) {
        if (tried[first]) continue;
        Transform(data, n, settings[first]);
        for (size_t i = first; i < settings.size(); ++i) {
            if (tried[i] || !SameTransform(settings[first], settings[i])) continue;
            tried[i] = true;
            if (!CodeSymbols(n, settings[i], trial)) continue;
            // Later settings win only when strictly smaller: the earliest of equals stays.
            const bool smaller = choice < 0 || trial.size() < best.size() ||
                                 (trial.size() == best.size() && int(i) < choice);
            if (smaller) {
                best.swap(trial);
                choice = int(i);
            }
        }
    }
    const size_t limit = options.forceCoded
                             ? kBlockBufferSize
                             : std::min<size_t>(kBlockBufferSize, kStoredHeaderSize + n - 1);
    if (choice < 0 || best.size() > limit) return false;
    out.insert(out.end(), best.begin(), best.end());
    lastChoice = choice;
    return true;
}

}  // namespace duv
