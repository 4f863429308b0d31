#include "writer/BlockEncoder.h"

#include <algorithm>
#include <stdexcept>

#include "stream/LittleEndian.h"

namespace duv {
namespace {

// The position XOR is its own inverse: literal bytes 0, 1023, 2046, ... are
// XORed with the low byte of their position.
void ApplyPositionXor(uint8_t* literals, uint32_t n) {
    for (uint32_t i = 0; i < n; i += kPositionXorStride) literals[i] ^= static_cast<uint8_t>(i);
}

}  // namespace

BlockEncoder::BlockEncoder(const BlockEncoderOptions& options) : options(options) {
    CheckOptions(options);
}

void BlockEncoder::CheckOptions(const BlockEncoderOptions& options) {
    std::vector<uint32_t> words = options.alternativeWords;
    words.push_back(options.parameterWord);
    for (uint32_t word : words) {
        const BlockParameters p = BlockParameters::FromWord(word);
        if (p.symbolMix > kMaxMixWeight || p.lengthMix > kMaxMixWeight) {
            throw std::invalid_argument("block parameter word: mix weight above 4");
        }
    }
}

void BlockEncoder::EncodeBlock(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out) {
    if (n > kMaxBwtLength) throw std::invalid_argument("block larger than 0x100000 bytes");
    const bool tryCoded = !options.store && (n > 0 || options.forceCoded);
    if (tryCoded && EncodeCoded(data, n, out)) return;
    lastChoice = {};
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
    LittleEndian::Append32(out, kMagicStoredBlock);
    LittleEndian::Append32(out, n);
    out.insert(out.end(), data, data + n);
}

// The largest coded block of n input bytes worth writing: one that fits the
// reader's block buffer and (unless forced) is smaller than the stored block.
size_t BlockEncoder::CodedLimit(uint32_t n) const {
    return options.forceCoded ? kBlockBufferSize
                              : std::min<size_t>(kBlockBufferSize, kStoredHeaderSize + n - 1);
}

// LZP, position XOR and rotation sort of data[0..n): the last column, its
// primary index and the LZP stream.
void BlockEncoder::Transform(const uint8_t* data, uint32_t n, const BlockTransform& transform) {
    if (literals.size() < n) {
        literals.resize(n);
        lastColumn.resize(n);
    }
    lzpStream.clear();
    lzp.SetMinMatch(transform.lzpMinMatch);
    bwtLength = lzp.Encode(data, n, literals.data(), lzpStream);
    if (transform.positionXor) ApplyPositionXor(literals.data(), bwtLength);
    primaryIndex = bwt.Transform(literals.data(), bwtLength, lastColumn.data());
}

// A block that reaches the size of the best one so far, or that could not be
// written as a coded block, loses: its symbol coding stops there.
void BlockEncoder::TryWord(uint32_t n, uint32_t word, const BlockTransform& transform) {
    word = transform.positionXor ? word | kParamPositionXor : word & ~kParamPositionXor;
    const bool fixed = word == kFixedParameterWord;
    const uint32_t headerSize = fixed ? kFixedHeaderSize : kParamHeaderSize;
    size_t losing = CodedLimit(n) + 1;
    if (bestChoice.coded) losing = std::min(losing, best.size());
    if (losing <= headerSize + lzpStream.size()) return;
    trial.assign(headerSize, 0);
    if (!symbols.Encode(lastColumn.data(), bwtLength, word, trial, losing - lzpStream.size())) {
        return;
    }
    const size_t symbolLength = trial.size() - headerSize;
    trial.insert(trial.end(), lzpStream.begin(), lzpStream.end());
    if (bestChoice.coded && trial.size() >= best.size()) return;
    LittleEndian::Store32(trial, 0, fixed ? kMagicFixedBlock : kMagicParamBlock);
    LittleEndian::Store32(trial, 4, n);
    LittleEndian::Store32(trial, 8, bwtLength);
    LittleEndian::Store32(trial, 12, primaryIndex);
    LittleEndian::Store32(trial, 16, static_cast<uint32_t>(symbolLength));
    LittleEndian::Store32(trial, 20, static_cast<uint32_t>(lzpStream.size()));
    if (!fixed) LittleEndian::Store32(trial, 24, word);
    best.swap(trial);
    bestChoice = {true, word, transform.lzpMinMatch};
}

// Appends the smallest coded block of the settings and returns true, or
// leaves out as it was and returns false when no setting can code the block,
// or the smallest would not fit the reader's block buffer or (unless forced)
// would not be smaller than the stored block.
bool BlockEncoder::EncodeCoded(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out) {
    bestChoice = {};
    const BlockParameters main = BlockParameters::FromWord(options.parameterWord);
    const BlockTransform first{options.lzpMinMatch, main.positionXor};
    Transform(data, n, first);
    TryWord(n, options.parameterWord, first);
    for (uint32_t word : options.alternativeWords) TryWord(n, word, first);
    for (const BlockTransform& transform : options.alternativeTransforms) {
        const uint32_t word = bestChoice.coded ? bestChoice.parameterWord : options.parameterWord;
        Transform(data, n, transform);
        TryWord(n, word, transform);
    }
    if (!bestChoice.coded || best.size() > CodedLimit(n)) return false;
    out.insert(out.end(), best.begin(), best.end());
    lastChoice = bestChoice;
    return true;
}

}  // namespace duv
