/*
 * Turns raw bytes into blocks appended to the caller's vector, trying the coded form first and
 * falling back to the stored one. EncodeBlocks cuts the input and hands each piece to EncodeBlock,
 * which picks the form. The work buffers are members reused from block to block, so one encoder
 * must not be used by two threads at once.
 */
#include "writer/BlockEncoder.h"

#include <algorithm>
#include <stdexcept>

#include "stream/LittleEndian.h"

namespace duv {
namespace {

// The position XOR is its own inverse: literal bytes 0, 1023, 2046, ... are
// XORed with the low byte of their position.
void ApplyPositionXor(uint8_t* literals, uint32_t n) {
    // Position 0 is XORed with 0 and stays as it is; position 1023 is 0x3FF and takes 0xFF,
    // position 2046 is 0x7FE and takes 0xFE.
    for (uint32_t i = 0; i < n; i += kPositionXorStride) literals[i] ^= static_cast<uint8_t>(i);
}

}  // namespace

BlockEncoder::BlockEncoder(const BlockEncoderOptions& options) : options(options) {
    const BlockParameters p = BlockParameters::FromWord(options.parameterWord);
    if (p.symbolMix > kMaxMixWeight || p.lengthMix > kMaxMixWeight) {
        throw std::invalid_argument("block parameter word: mix weight above 4");
    }
}

void BlockEncoder::EncodeBlock(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out) {
    if (n > kMaxBwtLength) throw std::invalid_argument("block larger than 0x100000 bytes");
    // When both flags are set, store wins. An empty block is coded only when forced, which also
    // keeps n at 1 or more wherever EncodeCoded computes n - 1.
    const bool tryCoded = !options.store && (n > 0 || options.forceCoded);
    if (tryCoded && EncodeCoded(data, n, out)) return;
    EncodeStored(data, n, out);
}

void BlockEncoder::EncodeBlocks(const uint8_t* data, size_t n, std::vector<uint8_t>& out,
                                uint32_t blockSize) {
    // A size of 0 would leave the loop below without progress, so it would never end.
    if (blockSize == 0 || blockSize > kMaxBwtLength) {
        throw std::invalid_argument("block size outside 1..0x100000");
    }
    for (size_t done = 0; done < n;) {
        // The last piece may be short: 0x280000 bytes in blocks of 0x100000 give two full blocks
        // and one of 0x80000.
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

// Appends a coded block and returns true, or leaves out as it was and returns
// false when the block cannot be coded, would not fit the reader's block
// buffer, or (unless forced) would not be smaller than the stored block.
bool BlockEncoder::EncodeCoded(const uint8_t* data, uint32_t n, std::vector<uint8_t>& out) {
    // The two buffers grow together and never shrink, so the size of one stands for both.
    if (literals.size() < n) {
        literals.resize(n);
        lastColumn.resize(n);
    }
    lzpStream.clear();
    const uint32_t bwtLength = lzp.Encode(data, n, literals.data(), lzpStream);
    const BlockParameters p = BlockParameters::FromWord(options.parameterWord);
    if (p.positionXor) ApplyPositionXor(literals.data(), bwtLength);
    const uint32_t primaryIndex = bwt.Transform(literals.data(), bwtLength, lastColumn.data());

    const bool fixed = options.parameterWord == kFixedParameterWord;
    const uint32_t headerSize = fixed ? kFixedHeaderSize : kParamHeaderSize;
    const size_t mark = out.size();
    // The header's room is reserved first because its fields are known only after coding; the
    // symbols are then appended straight behind it.
    out.resize(mark + headerSize);
    const bool coded = symbols.Encode(lastColumn.data(), bwtLength, options.parameterWord, out);
    // Must be measured before the LZP stream is appended, since the header gives the two lengths
    // separately.
    const size_t symbolLength = out.size() - mark - headerSize;
    const size_t total = headerSize + symbolLength + lzpStream.size();
    // A tie goes to the stored form: 100 bytes take 108 stored, so a coded block may take at most
    // 107.
    const size_t limit = options.forceCoded
                             ? kBlockBufferSize
                             : std::min<size_t>(kBlockBufferSize, kStoredHeaderSize + n - 1);
    if (!coded || total > limit) {
        // Drops the reserved header and any symbols already written, so EncodeStored starts at the
        // same place.
        out.resize(mark);
        return false;
    }
    out.insert(out.end(), lzpStream.begin(), lzpStream.end());
    LittleEndian::Store32(out, mark, fixed ? kMagicFixedBlock : kMagicParamBlock);
    LittleEndian::Store32(out, mark + 4, n);
    LittleEndian::Store32(out, mark + 8, bwtLength);
    LittleEndian::Store32(out, mark + 12, primaryIndex);
    LittleEndian::Store32(out, mark + 16, static_cast<uint32_t>(symbolLength));
    LittleEndian::Store32(out, mark + 20, static_cast<uint32_t>(lzpStream.size()));
    if (!fixed) LittleEndian::Store32(out, mark + 24, options.parameterWord);
    return true;
}

}  // namespace duv
