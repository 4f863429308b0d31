/*
 * Reads a block header in two steps and moves a file position and an optional key stream over a
 * byte source in step.
 */
#include "archive/BlockRead.h"

#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/LittleEndian.h"
#include "stream/ReadFailure.h"

namespace duv {

BlockHead ReadBlockHead(BlockInput& in, uint8_t* block) {
    BlockHead head;
    in.Read(block, kStoredHeaderSize);
    // The magic must be read and deciphered first, as it decides how many header bytes follow.
    head.headerSize = BlockDecoder::HeaderSize(LittleEndian::Load32(block));
    if (head.headerSize == 0) return head;
    in.Read(block + kStoredHeaderSize, head.headerSize - kStoredHeaderSize);
    head.header = BlockDecoder::ParseHeader(block, &head.payload);
    return head;
}

void SourceBlockInput::Read(uint8_t* into, uint32_t count) {
    if (source.ReadAt(position, into, count) != count) {
        throw ReadFailure(ReadError::Truncated, "the archive ends inside its member data");
    }
    if (cipher != nullptr) CipherInRuns(*cipher, into, count);
    position += count;
}

void SourceBlockInput::Skip(uint64_t count) {
    // The source is not touched here, only the key stream advances.
    if (cipher != nullptr) AdvanceKeystream(*cipher, count);
    position += count;
}

}  // namespace duv
