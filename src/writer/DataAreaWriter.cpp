#include "writer/DataAreaWriter.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "archive/ArchiveFormat.h"
#include "crypto/CipherRuns.h"
#include "writer/MemberSource.h"

namespace duv {

namespace {

// Packed bytes are copied in pieces of this size, whatever the block size.
constexpr size_t kCopyPiece = size_t(1) << 20;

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

// The member's size as far as it is known without opening anything (0 for a
// packed member, which is copied, not read ahead).
uint64_t KnownSize(const WriterMember& member) {
    if (member.packed) return 0;
    if (member.spool || !member.sourcePath.empty())
        return member.sourceLength != UINT64_MAX ? member.sourceLength : member.sizeHint;
    return member.data.size();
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
        // The total opens every file once more: only a progress report needs it.
        if (options.progress) progressTotal += MemberSource::ExpectedSize(members[i]);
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
    if (member.packed) return CopyPacked(member, record);
    if (options.encryptData) cipher.SetKey(MemberKey(options.passphrase, member.name));
    MemberSource source(member, options.warning);
    for (;;) {
        const size_t n = source.Read(piece.data(), piece.size());
        if (n == 0) break;
        Consumed(record, piece.data(), n);
        record.packedSize += Emit(piece.data(), n);
        if (n < piece.size()) break;
    }
}

void DataAreaWriter::CopyPacked(const WriterMember& member, EntryRecord& record) {
    const PackedMember& packed = *member.packed;
    if (packed.compressed != options.compressData || packed.encrypted != options.encryptData) {
        throw WriterError("packed data coded or enciphered unlike the archive's");
    }
    if (!packed.compressed && packed.packedSize != packed.size) {
        throw WriterError("stored packed data whose size is not their unpacked size");
    }
    if (options.variant != ArchiveVariant::Gca3 &&
        (packed.size > UINT32_MAX || packed.packedSize > UINT32_MAX)) {
        throw WriterError("member too large for a GCA0/GCA1 archive (4 GiB or more)");
    }
    // Constructing a cipher seeds a generator: only a member that changes its
    // key needs a second one.
    std::optional<GcaCipher> source;
    if (options.encryptData && packed.key != MemberKey(options.passphrase, member.name)) {
        source.emplace();
        source->SetKey(packed.key);
        cipher.SetKey(MemberKey(options.passphrase, member.name));
    }
    copied.resize(kCopyPiece);
    MemberSource in(member);
    for (uint64_t left = packed.packedSize; left != 0;) {
        const size_t n = in.Read(copied.data(), size_t(std::min<uint64_t>(left, kCopyPiece)));
        if (source) {
            source->Decrypt(copied.data(), int32_t(n));
            Emit(copied.data(), n);  // enciphers under the new key
        } else {
            sink.Write(copied.data(), n);
        }
        left -= n;
    }
    record.size = packed.size;
    record.crc = packed.crc;
    record.packedSize = packed.packedSize;
    progressDone += packed.size;
    if (options.progress) options.progress(progressDone, std::max(progressDone, progressTotal));
}

// The largest members are read first: the members of at least half a block
// (by the size the caller saw), largest first, as far as the pipeline's
// budget for blocks ahead of their place allows. Their blocks reach the
// workers before the caller has read the members in front of them, so that a
// large member late in the archive is not the last to start, and the archive
// is the same byte for byte (each member is still read from its start to its
// end, and its blocks are placed in table order).
void DataAreaWriter::WriteCodedMembers(const std::vector<WriterMember>& members,
                                       std::vector<EntryRecord>& records) {
    this->members = &members;
    ReadAhead(members, records);
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].packed) {
            // The blocks of earlier members go out first: data stay in table order.
            WriteAll(records);
            CopyPacked(members[i], records[i]);
            keyedMember = SIZE_MAX;  // the copy may have keyed the cipher for itself
            continue;
        }
        if (i < readAhead.size() && readAhead[i].ahead) {
            ReadMember read = std::move(readAhead[i]);
            for (size_t block : read.blocks) pipeline.Place(block);
            read.warnings->holding = false;
            if (options.warning) {
                for (const auto& [path, text] : read.warnings->held) options.warning(path, text);
            }
            if (read.source) ReadBlocks(*read.source, i, records, false);
            continue;
        }
        MemberSource source(members[i], options.warning);
        ReadBlocks(source, i, records, false);
    }
    pipeline.EndOfBlocks();
    WriteAll(records);
}

void DataAreaWriter::ReadAhead(const std::vector<WriterMember>& members,
                               std::vector<EntryRecord>& records) {
    if (pipeline.AheadBudget() == 0) return;
    std::vector<std::pair<uint64_t, size_t>> large;  // size, member
    for (size_t i = 0; i < members.size(); ++i) {
        const uint64_t size = KnownSize(members[i]);
        if (size >= piece.size() / 2) large.emplace_back(size, i);
    }
    if (large.empty()) return;
    // Members of one size keep their order.
    std::stable_sort(large.begin(), large.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    readAhead.resize(members.size());
    for (const auto& [size, i] : large) {
        if (!RoomAhead()) break;
        ReadMember& read = readAhead[i];
        read.ahead = true;
        read.warnings = std::make_shared<HeldWarnings>();
        WarningFn held = [warnings = read.warnings, &to = options.warning](
                             const std::string& path, const std::string& text) {
            if (warnings->holding)
                warnings->held.emplace_back(path, text);
            else if (to)
                to(path, text);
        };
        read.source = std::make_unique<MemberSource>(members[i], held);
        // Only the member the budget stopped in stays open.
        if (ReadBlocks(*read.source, i, records, true)) read.source.reset();
    }
}

// Read straight into the slot the block is coded from, not copied there from
// a piece: the calling thread's time for the whole corpus on 15 threads falls
// from 104.7 to 101.4 ms (perf, medians of 5). Asking for one byte more than
// the size still to read ends a member as reading a whole piece would (the
// reader looks for bytes the file grew by).
bool DataAreaWriter::ReadBlocks(MemberSource& source, size_t i, std::vector<EntryRecord>& records,
                                bool ahead) {
    for (;;) {
        if (ahead) {
            if (!RoomAhead()) return false;
        } else {
            while (pipeline.Full()) WriteOldest(records);
        }
        const uint64_t left = source.Left();
        const uint32_t want = uint32_t(left < piece.size() ? left + 1 : piece.size());
        uint8_t* block = pipeline.Reserve(want);
        const size_t n = source.Read(block, want);
        if (n == 0) return true;
        Consumed(records[i], block, n);
        if (ahead) {
            readAhead[i].blocks.push_back(pipeline.SubmitAhead(uint32_t(n), i));
            aheadBytes += n;
        } else {
            pipeline.Submit(uint32_t(n), i);
        }
        if (n < piece.size()) return true;
    }
}

void DataAreaWriter::WriteSolid(const std::vector<WriterMember>& members,
                                std::vector<EntryRecord>& records) {
    for (const WriterMember& member : members) {
        if (member.packed) throw WriterError("packed data cannot go into a solid archive");
    }
    if (options.encryptData) cipher.SetKey(SolidKey(options.passphrase));
    uint64_t prefixLeft = CopySolidPrefix();
    size_t fill = 0;  // bytes gathered for the next block
    for (size_t i = 0; i < members.size(); ++i) {
        const std::optional<PrefixedMember>& prefixed = members[i].prefixed;
        uint64_t rest = 0;  // a prefixed member's bytes after the prefix
        if (prefixed) {
            if (prefixed->inPrefix > prefixed->size || prefixed->inPrefix > prefixLeft)
                throw WriterError("a member's bytes in the copied blocks do not match them");
            prefixLeft -= prefixed->inPrefix;
            rest = prefixed->size - prefixed->inPrefix;
            records[i].size = prefixed->size;
            records[i].crc = prefixed->crc;
            if (options.variant != ArchiveVariant::Gca3 && prefixed->size > UINT32_MAX)
                throw WriterError("member too large for a GCA0/GCA1 archive (4 GiB or more)");
        } else if (prefixLeft != 0) {
            throw WriterError("the copied blocks hold bytes of no member");
        }
        MemberSource source(members[i], options.warning);
        for (;;) {
            const size_t want = piece.size() - fill;
            const size_t n = source.Read(piece.data() + fill, want);
            if (prefixed) {
                // Its size and CRC-32 are known; only its rest is coded.
                if (n > rest) throw WriterError("a member is longer than its entry says");
                rest -= n;
                progressDone += n;
            } else {
                Consumed(records[i], piece.data() + fill, n);
            }
            fill += n;
            if (fill == piece.size()) {
                SubmitBlock(fill, 0, records);
                fill = 0;
            }
            if (n < want) break;
        }
    }
    if (fill != 0) SubmitBlock(fill, 0, records);
    pipeline.EndOfBlocks();
    WriteAll(records);
    if (prefixLeft != 0) throw WriterError("the copied blocks hold bytes of no member");
}

uint64_t DataAreaWriter::CopySolidPrefix() {
    if (!options.solidPrefix) return 0;
    const SolidPrefix& prefix = *options.solidPrefix;
    WriterMember range;
    range.sourcePath = prefix.path;
    range.sourceOffset = prefix.offset;
    range.sourceLength = prefix.packedSize;
    MemberSource in(range);
    copied.resize(kCopyPiece);
    for (uint64_t left = prefix.packedSize; left != 0;) {
        const size_t n = in.Read(copied.data(), size_t(std::min<uint64_t>(left, kCopyPiece)));
        if (n == 0) throw WriterError(prefix.path + " ends early");
        sink.Write(copied.data(), n);
        // The bytes are enciphered already; the key stream moves on past them.
        if (options.encryptData) CipherInRuns(cipher, copied.data(), n);
        left -= n;
    }
    return prefix.decodedSize;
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
    if (options.encryptData) CipherInRuns(cipher, data, count);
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
