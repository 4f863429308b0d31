#pragma once
// Decodes one block of member data (see codec/BlockFormat.h for the layout):
// stored blocks are copied; coded blocks go through the symbol decoder, the
// inverse transform, the optional position XOR and the LZP expansion.
//
// Every header field is checked against the reader's buffers before anything
// is decoded; a block that breaks a limit is rejected with ReadFailure(Corrupt).
#include <cstdint>

#include "codec/DecoderModels.h"
#include "codec/ProgressCounter.h"
#include "stream/MemoryStream.h"

namespace duv {

// The reader's work buffers; the largest sizes in codec/BlockFormat.h.
struct DecoderWorkspace {
    uint8_t* bwtBuffer;         // literalRoom bytes
    uint8_t* literalBuffer;     // literalRoom bytes
    uint32_t* transformVector;  // literalRoom words
    int32_t* lzpTable;          // kLzpTableEntries (allocation kLzpTableBytes)
    DecoderModels* models;
    uint32_t literalRoom;  // what the first three hold, at most kMaxBwtLength
};

struct BlockHeader {
    uint32_t magic, blockSize, bwtLength, primaryIndex, symbolStreamLength, lzpStreamLength,
        parameterWord;
};

class BlockDecoder {
  public:
    BlockDecoder(const DecoderWorkspace& workspace, BlockProgressFn progress, void* context);

    // Header size of a magic: 8, 24, 28, or 0 for an unrecognised magic.
    static uint32_t HeaderSize(uint32_t magic);

    // Parses the header in `header` (HeaderSize(magic) bytes, little-endian) and
    // checks every limit; throws ReadFailure(Corrupt) when the block breaks one.
    // Returns the fields (a "GCF1" block reports the fixed parameter word);
    // *payloadBytes gets the bytes that follow the header
    // on disk (blockSize for "GCF0", the two stream lengths otherwise). For an
    // unrecognised magic only magic and blockSize are read, the other fields
    // are 0 and *payloadBytes is 0.
    static BlockHeader ParseHeader(const uint8_t* header, uint32_t* payloadBytes);

    // Decodes the whole block held in `block` (header + payload, as read) into
    // destination (room for kOutputBufferSize bytes). Returns blockSize, or 0
    // for an unrecognised magic.
    uint32_t DecodeBlock(uint8_t* destination, const uint8_t* block);

    // The stages of a coded block, each checking its own limits and throwing
    // ReadFailure(Corrupt) past them. DecodeSymbols writes n <= kMaxBwtLength
    // bytes and rejects runs past n and mixing weights above 4.
    void DecodeSymbols(uint8_t* out, MemoryStream& coded, uint32_t n, uint32_t parameterWord);
    void DecodeSymbolsFixed(uint8_t* out, MemoryStream& coded, uint32_t n);
    // InverseBwt needs primaryIndex below n. When src is the workspace's
    // bwtBuffer its bytes serve as scratch once the transform vector is built,
    // so they are lost.
    void InverseBwt(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t primaryIndex);
    // ExpandLzp writes blockSize bytes from at most literalCount literals.
    void ExpandLzp(uint8_t* dst, const uint8_t* literals, uint32_t literalCount,
                   MemoryStream& coded, uint32_t blockSize);

    // A coded block in two halves, for decoders that run the first half
    // apart from the second: DecodeLiterals leaves the header's bwtLength
    // literals in the workspace's literalBuffer (symbols, inverse transform,
    // position XOR); ExpandLiterals runs the LZP expansion from `literals`
    // into destination. Neither half touches the other's state except that
    // ExpandLiterals reads and updates the LZP table.
    void DecodeLiterals(const uint8_t* block, const BlockHeader& header);
    void ExpandLiterals(uint8_t* destination, const uint8_t* block, const BlockHeader& header,
                        const uint8_t* literals);

    uint64_t BlockProgress() const { return progress.value; }

  private:
    void DecodeCoded(uint8_t* destination, const uint8_t* block, const BlockHeader& header);
    // The stages with the symbol output's byte counts handed from one to the
    // other.
    void DecodeSymbols(uint8_t* out, MemoryStream& coded, uint32_t n, uint32_t parameterWord,
                       uint32_t* counts);
    void InverseBwt(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t primaryIndex,
                    const uint32_t* counts);

    DecoderWorkspace workspace;
    ProgressCounter progress;
};

// Fills a newly allocated lzpTable so no entry can point at bytes not yet
// written: every entry -1.
void ClearLzpTable(int32_t* lzpTable);

}  // namespace duv
