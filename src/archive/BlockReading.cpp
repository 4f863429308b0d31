// Reading, skipping and decoding one block of member data or of a coded
// entry table. Every header is checked against the work buffers before any
// payload is read (a block that breaks a limit throws code 5); the decoding
// itself belongs to the codec's BlockDecoder, which works in this reader's
// buffers and models.
#include <cstring>

#include "archive/BlockRead.h"
#include "archive/GcaArchive.h"
#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/LittleEndian.h"
#include "stream/ReadFailure.h"

namespace duv {

BlockDecoder GcaArchive::MakeDecoder(const BlockHeader& header) {
    return workspace->DecoderFor(header, &GcaArchive::OnBlockProgress, this);
}

void GcaArchive::OnBlockProgress(void* context, uint64_t blockProgress) {
    auto* reader = static_cast<GcaArchive*>(context);
    reader->blockProgress = blockProgress;
    reader->ReportProgress(reader->progressDone + blockProgress, reader->progressTotal);
}

namespace {

// The reader's stream, read through ReadDecrypted (deciphered while the
// reader deciphers).
class StreamBlockInput : public BlockInput {
  public:
    StreamBlockInput(GcaArchive& reader, Stream& in) : reader(reader), in(in) {}
    void Read(uint8_t* into, uint32_t count) override { reader.ReadDecrypted(into, in, count); }

  private:
    GcaArchive& reader;
    Stream& in;
};

}  // namespace

uint32_t GcaArchive::ReadBlock(uint8_t* destination, Stream& in) {
    return ReadBlockInto(destination, in);
}

uint32_t GcaArchive::ReadBlockToOutput(Stream& in) {
    return ReadBlockInto(nullptr, in);
}

// The header is read aside; the block buffer grows to the whole block and
// the destination (outputBuffer when null) to its decoded size, both checked
// against the format's limits by the header's reading.
uint32_t GcaArchive::ReadBlockInto(uint8_t* destination, Stream& in) {
    uint8_t header[kParamHeaderSize];
    StreamBlockInput input(*this, in);
    const BlockHead head = ReadBlockHead(input, header);
    if (head.headerSize == 0) return 0;
    if (destination == nullptr) destination = outputBuffer.Room(head.header.blockSize);
    if (head.header.magic == kMagicStoredBlock) {
        ReadDecrypted(destination, in, head.header.blockSize);
        return head.header.blockSize;
    }
    uint8_t* block = blockBuffer.Room(size_t{head.headerSize} + head.payload);
    std::memcpy(block, header, head.headerSize);
    ReadDecrypted(block + head.headerSize, in, head.payload);
    return DecodeBlock(destination, block);
}

uint32_t GcaArchive::SkipBlock(Stream& in) {
    uint8_t header[kParamHeaderSize];
    StreamBlockInput input(*this, in);
    const BlockHead head = ReadBlockHead(input, header);
    if (head.headerSize == 0) throw ReadFailure(ReadError::Corrupt, "unrecognised block magic");
    int64_t here = in.Tell();
    if (here < 0 || in.Seek(uint64_t(here) + head.payload) == 0) {
        throw ReadFailure(ReadError::Truncated, "a block runs past the archive's end");
    }
    // The skipped bytes still take their share of the key stream.
    if (decrypting != 0) AdvanceKeystream(cipher, head.payload);
    return head.header.blockSize;
}

uint32_t GcaArchive::DecodeBlock(uint8_t* destination, const uint8_t* block) {
    blockProgress = 0;
    uint32_t n = 0;
    try {
        uint32_t payload = 0;
        n = MakeDecoder(BlockDecoder::ParseHeader(block, &payload)).DecodeBlock(destination, block);
    } catch (...) {
        lzpSet.AddAll();  // the expansion may have stopped part way
        throw;
    }
    lzpSet.AddBlock(destination, n);
    return n;
}

}  // namespace duv
