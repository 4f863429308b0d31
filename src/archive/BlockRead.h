#pragma once
// Reading one block of member data (or of a coded entry table): its 8-byte
// head, then the rest of the header its magic calls for, deciphered as the
// bytes arrive and checked against every limit (BlockDecoder::ParseHeader)
// before the caller reads or passes over a byte of payload. This is the one
// place a block header is read, whoever reads: the sequential reader over
// its stream, and the block index, the extraction plan and random access
// over a ByteSource (SourceBlockInput).
#include <cstdint>

#include "codec/BlockDecoder.h"
#include "crypto/GcaCipher.h"
#include "stream/ByteSource.h"

namespace duv {

// Archive bytes in order, deciphered when the data are enciphered.
class BlockInput {
  public:
    virtual ~BlockInput() = default;
    // The next count bytes; fewer throws ReadFailure (Truncated).
    virtual void Read(uint8_t* into, uint32_t count) = 0;
};

struct BlockHead {
    uint32_t headerSize = 0;  // 0: an unrecognised magic (its 8 bytes are consumed)
    uint32_t payload = 0;     // bytes after the header
    BlockHeader header{};
};

// The header of the next block into block (room for kParamHeaderSize bytes;
// a caller that reads the payload after it needs room for the payload too:
// a coded block's fits kBlockBufferSize, a stored one holds up to
// kMaxBlockSize bytes).
BlockHead ReadBlockHead(BlockInput& in, uint8_t* block);

// A ByteSource from a position on; cipher (null for plain data) is the key
// stream at that position and moves on with the reads.
class SourceBlockInput : public BlockInput {
  public:
    SourceBlockInput(const ByteSource& source, uint64_t position, GcaCipher* cipher)
        : source(source), position(position), cipher(cipher) {}
    void Read(uint8_t* into, uint32_t count) override;
    // Passes over count bytes (a payload not read), keeping the key stream
    // in step; a position past the end shows at the next read.
    void Skip(uint64_t count);
    uint64_t Position() const { return position; }

  private:
    const ByteSource& source;
    uint64_t position;
    GcaCipher* cipher;
};

}  // namespace duv
