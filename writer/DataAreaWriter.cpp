#include "writer/DataAreaWriter.h"

#include <algorithm>
#include <climits>

#include "archive/ArchiveFormat.h"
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

// Stored members of an ordinary archive are copied as they are, so only
// blocks need workers.
unsigned WorkersFor(const WriterOptions& options, bool solid) {
    return solid || options.compressData ? std::max(options.threads, 1u) : 1;
}

}  // namespace

DataAreaWriter::DataAreaWriter(const WriterOptions& options, bool solid, ByteSink& sink)
    : options(options),
      solid(solid),
      memberFlags(MemberFlagsFor(options)),
      sink(sink),
      pipeline(EncoderOptionsFor(options), WorkersFor(options, solid), options.blockSize),
      piece(options.blockSize) {}

std::vector<EntryRecord> DataAreaWriter::Write(const std::vector<WriterMember>& members) {
    std::vector<EntryRecord> records(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        records[i].flags = memberFlags;
        std::copy(std::begin(members[i].carried), std::end(members[i].carried), records[i].carried);
        progressTotal += MemberSource::ExpectedSize(members[i]);
    }
    if (solid) {
        WriteSolid(members, records);
    } else if (options.compressData) {
        WriteCodedMembers(members, records);
    } else {
        for (size_t i = 0; i < members.size(); ++i) WriteStoredMember(members[i], records[i]);
    }
    pipeline.Finish();
    return records;
}

void DataAreaWriter::WriteStoredMember(const WriterMember& member, EntryRecord& record) {
    if (options.encryptData) cipher.SetKey(MemberKey(options.passphrase, member.name));
    MemberSource source(member);
    for (;;) {
        const size_t n = source.Read(piece.data(), piece.size());
        if (n == 0) break;
        Consumed(record, piece.data(), n);
        record.packedSize += Emit(piece.data(), n);
        if (n < piece.size()) break;
    }
}

void DataAreaWriter::WriteCodedMembers(const std::vector<WriterMember>& members,
                                       std::vector<EntryRecord>& records) {
    this->members = &members;
    for (size_t i = 0; i < members.size(); ++i) {
        MemberSource source(members[i]);
        for (;;) {
            const size_t n = source.Read(piece.data(), piece.size());
            if (n == 0) break;
            Consumed(records[i], piece.data(), n);
            SubmitBlock(n, i, records);
            if (n < piece.size()) break;
        }
    }
    WriteAll(records);
}

void DataAreaWriter::WriteSolid(const std::vector<WriterMember>& members,
                                std::vector<EntryRecord>& records) {
    if (options.encryptData) cipher.SetKey(SolidKey(options.passphrase));
    size_t fill = 0;  // bytes gathered for the next block
    for (size_t i = 0; i < members.size(); ++i) {
        MemberSource source(members[i]);
        for (;;) {
            const size_t want = piece.size() - fill;
            const size_t n = source.Read(piece.data() + fill, want);
            Consumed(records[i], piece.data() + fill, n);
            fill += n;
            if (fill == piece.size()) {
                SubmitBlock(fill, 0, records);
                fill = 0;
            }
            if (n < want) break;
        }
    }
    if (fill != 0) SubmitBlock(fill, 0, records);
    WriteAll(records);
}

void DataAreaWriter::SubmitBlock(size_t size, size_t member, std::vector<EntryRecord>& records) {
    while (pipeline.Full()) WriteOldest(records);
    pipeline.Submit(piece.data(), uint32_t(size), member);
}

void DataAreaWriter::WriteOldest(std::vector<EntryRecord>& records) {
    BlockPipeline::Slot& slot = pipeline.Oldest();
    if (solid) {
        Emit(slot.coded.data(), slot.coded.size());
    } else {
        if (options.encryptData && slot.tag != keyedMember) {
            cipher.SetKey(MemberKey(options.passphrase, (*members)[slot.tag].name));
            keyedMember = slot.tag;
        }
        records[slot.tag].packedSize += Emit(slot.coded.data(), slot.coded.size());
    }
    pipeline.Release();
}

void DataAreaWriter::WriteAll(std::vector<EntryRecord>& records) {
    while (!pipeline.Empty()) WriteOldest(records);
}

uint64_t DataAreaWriter::Emit(uint8_t* data, size_t count) {
    if (options.encryptData) {
        for (size_t done = 0; done < count;) {
            const size_t n = std::min<size_t>(count - done, INT32_MAX);
            cipher.Encrypt(data + done, int32_t(n));
            done += n;
        }
    }
    sink.Write(data, count);
    return count;
}

void DataAreaWriter::Consumed(EntryRecord& record, const uint8_t* data, size_t count) {
    if (count == 0) return;
    record.size += count;
    record.crc = checksum.Update(data, uint32_t(count), record.crc);
    if (options.variant != ArchiveVariant::Gca3 && record.size > UINT32_MAX) {
        throw WriterError("member too large for a GCA0/GCA1 archive (4 GiB or more)");
    }
    progressDone += count;
    if (options.progress) options.progress(progressDone, std::max(progressDone, progressTotal));
}

}  // namespace duv
