// Reading, skipping and decoding one block of member data or of a coded
// entry table. Every header is checked against the work buffers before any
// payload is read (a block that breaks a limit throws code 5); the decoding
// itself belongs to the codec's BlockDecoder, which works in this reader's
// buffers and models.
#include "archive/GcaArchive.h"
#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/LittleEndian.h"
#include "stream/ReadFailure.h"

namespace duv {

BlockDecoder GcaArchive::MakeDecoder() {
    return workspace->Decoder(&GcaArchive::OnBlockProgress, this);
}

void GcaArchive::OnBlockProgress(void* context, uint64_t blockProgress) {
    auto* reader = static_cast<GcaArchive*>(context);
    reader->blockProgress = blockProgress;
    reader->ReportProgress(reader->progressDone + blockProgress, reader->progressTotal);
}

uint32_t GcaArchive::ReadBlock(uint8_t* destination, Stream& in) {
    uint8_t* block = blockBuffer.get();
    ReadDecrypted(block, in, kStoredHeaderSize);
    uint32_t headerSize = BlockDecoder::HeaderSize(LittleEndian::Load32(block));
    if (headerSize == 0) return 0;
    ReadDecrypted(block + kStoredHeaderSize, in, headerSize - kStoredHeaderSize);
    uint32_t payload = 0;
    BlockHeader header = BlockDecoder::ParseHeader(block, &payload);
    if (header.magic == kMagicStoredBlock) {
        ReadDecrypted(destination, in, header.blockSize);
        return header.blockSize;
    }
    ReadDecrypted(block + headerSize, in, payload);
    return DecodeBlock(destination, block);
}

uint32_t GcaArchive::SkipBlock(Stream& in) {
    uint8_t* block = blockBuffer.get();
    ReadDecrypted(block, in, kStoredHeaderSize);
    uint32_t headerSize = BlockDecoder::HeaderSize(LittleEndian::Load32(block));
    if (headerSize == 0) throw ReadFailure(ReadError::Corrupt, "unrecognised block magic");
    ReadDecrypted(block + kStoredHeaderSize, in, headerSize - kStoredHeaderSize);
    uint32_t payload = 0;
    BlockHeader header = BlockDecoder::ParseHeader(block, &payload);
    int64_t here = in.Tell();
    if (here < 0 || in.Seek(uint64_t(here) + payload) == 0) {
        throw ReadFailure(ReadError::Truncated, "a block runs past the archive's end");
    }
    // The skipped bytes still take their share of the key stream.
    if (decrypting != 0) AdvanceKeystream(cipher, payload);
    return header.blockSize;
}

uint32_t GcaArchive::DecodeBlock(uint8_t* destination, const uint8_t* block) {
    blockProgress = 0;
    uint32_t n = 0;
    try {
        n = MakeDecoder().DecodeBlock(destination, block);
    } catch (...) {
        lzpSet.AddAll();  // the expansion may have stopped part way
        throw;
    }
    lzpSet.AddBlock(destination, n);
    return n;
}

}  // namespace duv
