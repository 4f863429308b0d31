/*
 * Reads members through MemberSource, codes and enciphers their bytes as the options ask, and
 * sends them to the sink while filling in the entry records. Write takes one of two paths:
 * WriteMember gives each member its own key and its own run of blocks, while WriteSolid gathers
 * all members into shared blocks under one key. Both pass raw bytes to Consumed before Emit,
 * because Emit enciphers in place and would otherwise spoil the checksum. The options and the sink
 * are held by reference and must outlive the writer.
 */
#include "writer/DataAreaWriter.h"

#include <algorithm>
#include <climits>

#include "archive/ArchiveFormat.h"
#include "crypto/CipherRuns.h"
#include "writer/MemberSource.h"

namespace duv {

namespace {

BlockEncoderOptions EncoderOptionsFor(const WriterOptions& options) {
    BlockEncoderOptions encoder = options.encoder;
    if (!options.compressData) encoder.store = true;  // solid data are blocks even when stored
    return encoder;
}

uint32_t MemberFlagsFor(const WriterOptions& options) {
    return (options.compressData ? kEntryCompressed : 0) |
           (options.checksumData ? kEntryChecksummed : 0) |
           (options.encryptData ? kEntryEncrypted : 0);
}

}  // namespace

DataAreaWriter::DataAreaWriter(const WriterOptions& options, bool solid, ByteSink& sink)
    : options(options),
      solid(solid),
      memberFlags(MemberFlagsFor(options)),
      sink(sink),
      encoder(EncoderOptionsFor(options)),
      piece(options.blockSize) {}

std::vector<EntryRecord> DataAreaWriter::Write(const std::vector<WriterMember>& members) {
    std::vector<EntryRecord> records(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        records[i].flags = memberFlags;
        std::copy(std::begin(members[i].carried), std::end(members[i].carried), records[i].carried);
        // The whole total is summed before any data is read, so the first progress call already
        // has it.
        progressTotal += MemberSource::ExpectedSize(members[i]);
    }
    if (solid) {
        WriteSolid(members, records);
    } else {
        for (size_t i = 0; i < members.size(); ++i) WriteMember(members[i], records[i]);
    }
    return records;
}

void DataAreaWriter::WriteMember(const WriterMember& member, EntryRecord& record) {
    // Set once per member and not per block, so all its pieces pass through the cipher as one run.
    if (options.encryptData) cipher.SetKey(MemberKey(options.passphrase, member.name));
    MemberSource source(member);
    for (;;) {
        const size_t n = source.Read(piece.data(), piece.size());
        // Reached by an empty member, which gets no block at all, and by one whose length is an
        // exact multiple of the piece size.
        if (n == 0) break;
        Consumed(record, piece.data(), n);
        if (options.compressData) {
            coded.clear();
            encoder.EncodeBlock(piece.data(), uint32_t(n), coded);
            record.packedSize += Emit(coded.data(), coded.size());
        } else {
            record.packedSize += Emit(piece.data(), n);
        }
        if (n < piece.size()) break;
    }
}

void DataAreaWriter::WriteSolid(const std::vector<WriterMember>& members,
                                std::vector<EntryRecord>& records) {
    if (options.encryptData) cipher.SetKey(SolidKey(options.passphrase));
    for (size_t i = 0; i < members.size(); ++i) {
        MemberSource source(members[i]);
        for (;;) {
            // Never 0 for a nonzero block size, since a full piece is flushed at once. With pieces
            // of 100 and members of 70 and 50 bytes, the second member reads 30, which completes a
            // block, then 20, which the final flush writes.
            const size_t want = piece.size() - pieceFill;
            const size_t n = source.Read(piece.data() + pieceFill, want);
            Consumed(records[i], piece.data() + pieceFill, n);
            pieceFill += n;
            if (pieceFill == piece.size()) FlushSolidBlock();
            if (n < want) break;
        }
    }
    if (pieceFill != 0) FlushSolidBlock();
}

void DataAreaWriter::FlushSolidBlock() {
    coded.clear();
    encoder.EncodeBlock(piece.data(), uint32_t(pieceFill), coded);
    // The returned count is dropped, so packedSize is left alone for solid entries.
    Emit(coded.data(), coded.size());
    pieceFill = 0;
}

uint64_t DataAreaWriter::Emit(uint8_t* data, size_t count) {
    if (options.encryptData) CipherInRuns(cipher, data, count);
    sink.Write(data, count);
    return count;
}

void DataAreaWriter::Consumed(EntryRecord& record, const uint8_t* data, size_t count) {
    if (count == 0) return;
    record.size += count;
    // The previous value is passed back in, so the checksum runs on over all pieces of the member.
    record.crc = checksum.Update(data, uint32_t(count), record.crc);
    // Tested on the running size, so the error comes only once the limit is passed, when earlier
    // pieces may already be in the sink.
    if (options.variant != ArchiveVariant::Gca3 && record.size > UINT32_MAX) {
        throw WriterError("member too large for a GCA0/GCA1 archive (4 GiB or more)");
    }
    progressDone += count;
    // The total is raised to the bytes done when sizes were underestimated: a file expected as 0
    // reports 10 of 10, not 10 of 0.
    if (options.progress) options.progress(progressDone, std::max(progressDone, progressTotal));
}

}  // namespace duv
