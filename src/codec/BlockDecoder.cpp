/*
 * Turns one block, header and payload in a single buffer, back into member bytes. DecodeBlock has
 * ParseHeader check the fields, then copies a stored payload or runs DecodeLiterals and
 * ExpandLiterals in that order. The first fills bwtBuffer and from it literalBuffer; the second
 * reads those literals together with the LZP stream. The work memory is the caller's, so decoders
 * over one workspace must not run at once. The LZP table is not cleared here: its entries carry
 * over from block to block until its owner resets it.
 */
#include "codec/BlockDecoder.h"

#include <algorithm>
#include <cstring>

#include "codec/BlockFormat.h"
#include "codec/InverseTransform.h"
#include "codec/LzpExpander.h"
#include "codec/SymbolDecoder.h"
#include "stream/LittleEndian.h"
#include "stream/ReadFailure.h"

namespace duv {
namespace {

[[noreturn]] void Reject() {
    throw ReadFailure(ReadError::Corrupt, "a block breaks the format's limits");
}

}  // namespace

// Only the workspace's pointers are copied. The buffers must outlive the decoder, and a
// BlockWorkspace that grows frees them, so a decoder made earlier must not be used after that.
BlockDecoder::BlockDecoder(const DecoderWorkspace& workspace, BlockProgressFn progress,
                           void* context)
    : workspace(workspace) {
    this->progress.callback = progress;
    this->progress.context = context;
}

uint32_t BlockDecoder::HeaderSize(uint32_t magic) {
    switch (magic) {
        case kMagicStoredBlock:
            return kStoredHeaderSize;
        case kMagicFixedBlock:
            return kFixedHeaderSize;
        case kMagicParamBlock:
            return kParamHeaderSize;
        default:
            return 0;
    }
}

BlockHeader BlockDecoder::ParseHeader(const uint8_t* header, uint32_t* payloadBytes) {
    BlockHeader h{};
    h.magic = LittleEndian::Load32(header);
    h.blockSize = LittleEndian::Load32(header + 4);
    *payloadBytes = 0;
    uint32_t headerSize = HeaderSize(h.magic);
    if (headerSize == 0) return h;
    if (h.blockSize > kMaxBlockSize) Reject();
    if (h.magic == kMagicStoredBlock) {
        *payloadBytes = h.blockSize;
        return h;
    }

    h.bwtLength = LittleEndian::Load32(header + 8);
    h.primaryIndex = LittleEndian::Load32(header + 12);
    h.symbolStreamLength = LittleEndian::Load32(header + 16);
    h.lzpStreamLength = LittleEndian::Load32(header + 20);
    // A fixed block carries no parameter word; filling in the constant lets the later stages treat
    // both kinds alike.
    h.parameterWord =
        h.magic == kMagicParamBlock ? LittleEndian::Load32(header + 24) : kFixedParameterWord;
    if (h.bwtLength > kMaxBwtLength) Reject();
    // A primary index must name one of the literals: for length 5, 0 to 4. With no literals there
    // is none to name, so the field is ignored.
    if (h.bwtLength != 0 && h.primaryIndex >= h.bwtLength) Reject();
    // Added in 64 bits, since two lengths of 0x80000000 would wrap to 0 in 32 and pass the check.
    uint64_t streams = uint64_t{h.symbolStreamLength} + h.lzpStreamLength;
    if (streams > kBlockBufferSize - headerSize) Reject();
    BlockParameters p = BlockParameters::FromWord(h.parameterWord);
    // Each weight is a four-bit field and can hold up to 15, but the format stops at 4.
    if (p.symbolMix > kMaxMixWeight || p.lengthMix > kMaxMixWeight) Reject();
    *payloadBytes = static_cast<uint32_t>(streams);
    return h;
}

uint32_t BlockDecoder::DecodeBlock(uint8_t* destination, const uint8_t* block) {
    // Progress counts within one block, so a reused decoder starts again from 0.
    progress.value = 0;
    uint32_t payloadBytes = 0;
    BlockHeader header = ParseHeader(block, &payloadBytes);
    switch (header.magic) {
        case kMagicStoredBlock:
            // The stored bytes follow the header inside the block buffer.
            if (header.blockSize > kBlockBufferSize - kStoredHeaderSize) Reject();
            // The check above is tighter than ParseHeader's: the 8 header bytes share the buffer,
            // so at most 0x100018 stored bytes fit, though a decoded block may reach 0x100020.
            std::memcpy(destination, block + kStoredHeaderSize, header.blockSize);
            return header.blockSize;
        case kMagicFixedBlock:
        case kMagicParamBlock:
            DecodeCoded(destination, block, header);
            return header.blockSize;
        default:
            return 0;
    }
}

void BlockDecoder::DecodeCoded(uint8_t* destination, const uint8_t* block,
                               const BlockHeader& header) {
    DecodeLiterals(block, header);
    ExpandLiterals(destination, block, header, workspace.literalBuffer);
}

// Needs a header that has passed ParseHeader. The symbol counts go straight on to the inverse
// transform.
void BlockDecoder::DecodeLiterals(const uint8_t* block, const BlockHeader& header) {
    const uint8_t* streams = block + HeaderSize(header.magic);
    uint32_t n = header.bwtLength;
    if (n > workspace.literalRoom) Reject();  // a workspace sized for smaller blocks

    MemoryStream symbols;
    symbols.Attach(streams, header.symbolStreamLength);
    uint32_t counts[256];
    DecodeSymbols(workspace.bwtBuffer, symbols, n, header.parameterWord, counts);
    // Symbol decoding counts as half the work: for 1000 literals progress stands at 500 here and
    // at 1000 after the inverse transform.
    progress.Set(n / 2);

    InverseBwt(workspace.literalBuffer, workspace.bwtBuffer, n, header.primaryIndex, counts);
    // Undone only now, because the XOR applies to positions in the literal stream. Byte 0 is
    // unchanged, byte 1023 is XORed with 0xFF and byte 2046 with 0xFE.
    if (BlockParameters::FromWord(header.parameterWord).positionXor) {
        for (uint32_t i = 0; i < n; i += kPositionXorStride) {
            workspace.literalBuffer[i] ^= static_cast<uint8_t>(i);
        }
    }
    progress.Set(n);
}

// The literals are passed in, so they may lie outside this workspace.
void BlockDecoder::ExpandLiterals(uint8_t* destination, const uint8_t* block,
                                  const BlockHeader& header, const uint8_t* literals) {
    MemoryStream lzp;
    // The LZP stream starts where the symbol stream ends: in a "GCF2" block with 100 symbol bytes,
    // at 28 + 100 = 128.
    lzp.Attach(block + HeaderSize(header.magic) + header.symbolStreamLength,
               header.lzpStreamLength);
    ExpandLzp(destination, literals, header.bwtLength, lzp, header.blockSize);
}

void BlockDecoder::DecodeSymbols(uint8_t* out, MemoryStream& coded, uint32_t n,
                                 uint32_t parameterWord) {
    uint32_t counts[256];
    DecodeSymbols(out, coded, n, parameterWord, counts);
}

// The caller must give room for n bytes at out, and the workspace must have models.
void BlockDecoder::DecodeSymbols(uint8_t* out, MemoryStream& coded, uint32_t n,
                                 uint32_t parameterWord, uint32_t* counts) {
    if (n > kMaxBwtLength) Reject();
    SymbolDecoder(*workspace.models, progress).Decode(out, coded, n, parameterWord, counts);
}

void BlockDecoder::DecodeSymbolsFixed(uint8_t* out, MemoryStream& coded, uint32_t n) {
    DecodeSymbols(out, coded, n, kFixedParameterWord);
}

void BlockDecoder::InverseBwt(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t primaryIndex) {
    InverseBwt(dst, src, n, primaryIndex, nullptr);
}

// Null counts mean the caller has none to pass on. The transform vector must hold n words, which
// DecodeLiterals ensures by checking literalRoom first.
void BlockDecoder::InverseBwt(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t primaryIndex,
                              const uint32_t* counts) {
    if (n > kTransformWords || (n != 0 && primaryIndex >= n)) Reject();
    // The symbol output in bwtBuffer is not read once the vector is built, so
    // it serves as scratch when it is the source.
    uint8_t* scratch = src == workspace.bwtBuffer ? workspace.bwtBuffer : nullptr;
    InverseTransform::Invert(dst, src, n, primaryIndex, workspace.transformVector, scratch, counts);
}

// dst needs room for blockSize bytes.
void BlockDecoder::ExpandLzp(uint8_t* dst, const uint8_t* literals, uint32_t literalCount,
                             MemoryStream& coded, uint32_t blockSize) {
    if (blockSize > kMaxBlockSize) Reject();
    LzpExpander(workspace.lzpTable).Expand(dst, literals, literalCount, coded, blockSize);
}

// Expects room for at least kLzpTableEntries entries.
void ClearLzpTable(int32_t* lzpTable) {
    std::fill(lzpTable, lzpTable + kLzpTableEntries, -1);
}

}  // namespace duv
