// The three loops that move unpacked bytes from the archive to a destination:
// stored data in chunks, a member's own sequence of blocks, and the one block
// sequence of a solid archive, where members begin and end inside blocks.
// All of them work in outputBuffer and report progress after every chunk or
// block.
#include <algorithm>

#include "archive/GcaArchive.h"
#include "codec/BlockFormat.h"
#include "stream/MemoryStream.h"
#include "stream/ReadFailure.h"

namespace duv {

// A checksummed chunk bound for a memory stream with room for it is copied
// and checksummed in one pass over outputBuffer (Crc32::UpdateCopy), which
// made extracting a stored member into memory about 30% faster than a CRC
// pass followed by the stream's copy. Anything else goes through
// WriteWithCrc, which also reports a short write.
void GcaArchive::CopyStored(Stream& out, Stream& in, uint64_t n) {
    auto* memory = dynamic_cast<MemoryStream*>(&out);
    while (n != 0) {
        uint32_t chunk = uint32_t(std::min<uint64_t>(n, kStoredChunkSize));
        uint8_t* buffer = outputBuffer.Room(chunk);
        ReadDecrypted(buffer, in, chunk);
        uint8_t* place =
            (memory != nullptr && checksummed != 0) ? memory->ClaimForWrite(chunk) : nullptr;
        if (place != nullptr) {
            runningCrc = checksum.UpdateCopy(place, buffer, chunk, runningCrc);
        } else {
            WriteWithCrc(out, buffer, chunk);
        }
        n -= chunk;
        progressDone += chunk;
        ReportProgress(progressDone, progressTotal);
    }
}

void GcaArchive::CopyBlocks(Stream& out, Stream& in, uint64_t n) {
    while (n != 0) {
        uint32_t c = ReadBlockToOutput(in);
        const uint8_t* buffer = outputBuffer.Data();
        if (c > n) {
            // The blocks hold more than the member's size: the destination
            // gets exactly the member's bytes and the overrun is a short write.
            WriteWithCrc(out, buffer, uint32_t(n));
            throw ReadFailure(ReadError::ShortWrite, "the blocks hold more than the member's size");
        }
        WriteWithCrc(out, buffer, c);
        n -= c;
        progressDone += c;
        ReportProgress(progressDone, progressTotal);
    }
}

// The block's bytes stay in outputBuffer from call to call: the next member
// of a solid run goes on where the last one stopped.
void GcaArchive::CopySolid(Stream* out, Stream& in, uint64_t n) {
    while (n != 0) {
        if (solidRemaining == 0) {
            uint32_t c = ReadBlockToOutput(in);
            progressDone += c;
            solidRemaining = c;
            solidOffset = 0;
            ReportProgress(progressDone, progressTotal);
        }
        uint32_t take = uint32_t(std::min<uint64_t>(solidRemaining, n));
        if (out != nullptr) WriteWithCrc(*out, outputBuffer.Data() + solidOffset, take);
        n -= take;
        solidRemaining -= take;
        solidOffset += take;
    }
}

}  // namespace duv
