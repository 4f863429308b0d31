// The reader object: construction, work buffers, the archive file, the
// listing accessors and the two exact transfers through which every archive
// byte is read and every unpacked byte written.
#include "archive/GcaArchive.h"

#include <algorithm>

#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/ReadFailure.h"

namespace duv {

GcaArchive::GcaArchive() = default;

GcaArchive::~GcaArchive() {
    ReleaseBuffers();
}

int32_t GcaArchive::AllocateBuffers() {
    // Made as the blocks read need them, and left uninitialised like the
    // decoder's buffers: every block is read into the buffer before it is
    // decoded (SkipBlock runs the key stream on without scratch bytes). A
    // host that opens an archive per request and lists it, or extracts a
    // small member, so never allocates or touches a block of the largest size.
    blockBuffer.Release();
    outputBuffer.Release();
    workspace.reset();
    workspace = std::make_unique<BlockWorkspace>();
    lzpSet.AddAll();
    buffersReady = 1;
    return 1;
}

void GcaArchive::ReleaseBuffers() {
    CloseArchive();
    FreeBuffers();
}

void GcaArchive::FreeBuffers() {
    blockBuffer.Release();
    outputBuffer.Release();
    workspace.reset();
    buffersReady = 0;
}

// Drops a source given earlier, since OpenStream would prefer it to the path. Clearing headerRead
// makes the listing accessors open the archive again; the old stream stays until then.
void GcaArchive::SetPath(const ByteString& path) {
    headerRead = 0;
    archivePath = path;
    givenSource.reset();
}

// The path is kept but not used while a source is set; a null source brings it back into use.
void GcaArchive::SetSource(std::shared_ptr<const ByteSource> source) {
    headerRead = 0;
    givenSource = std::move(source);
}

void GcaArchive::SetUsePassphrase(int32_t flag) {
    usePassphrase = flag;
}

void GcaArchive::SetPassphrase(const ByteString& text) {
    passphrase = text;
}

int32_t GcaArchive::OpenStream() {
    if (stream != nullptr) CloseArchive();
    // A path that cannot be opened leaves a stream that is not open (every
    // read gets nothing) until the archive is closed.
    std::shared_ptr<const ByteSource> source = givenSource;
    if (source == nullptr) source = FileByteSource::Open(archivePath);
    stream = std::make_unique<ByteSourceStream>(source);
    return stream->IsOpen() ? 1 : 0;
}

int32_t GcaArchive::CloseArchive() {
    stream.reset();
    headerRead = 0;
    std::vector<ByteString>().swap(ownNames);
    std::vector<EntryInfo>().swap(ownEntries);
    indexBuilt = 0;
    solidResumeValid = false;
    solidBlockCount = 0;
    std::vector<uint64_t>().swap(ownOffsets);
    snapshot.reset();
    solidIndex.reset();
    solidIndexFailure = ReadResult{};
    memberTotalKnown = false;
    return 1;
}

bool GcaArchive::ValidIndex(int32_t index) const {
    return index >= 0 && index < entryCount && uint32_t(index) < Entries().size();
}

int32_t GcaArchive::GetEntryCount() {
    // Opens on first use. The outcome is judged by headerRead, so a failed open gives 0 here and
    // is tried again at the next call.
    if (headerRead == 0) OpenArchive();
    return headerRead != 0 ? entryCount : 0;
}

ByteString GcaArchive::GetEntryName(int32_t index) {
    if (headerRead == 0) OpenArchive();
    if (headerRead == 0 || !ValidIndex(index)) return ByteString();
    return Names()[index];
}

uint64_t GcaArchive::GetEntrySize(int32_t index) {
    if (headerRead == 0) OpenArchive();
    if (headerRead == 0 || !ValidIndex(index)) return 0;
    return Entries()[index].size;
}

EntryInfo GcaArchive::GetEntryInfo(int32_t index) const {
    return headerRead != 0 && ValidIndex(index) ? Entries()[index] : EntryInfo{};
}

uint64_t GcaArchive::GetMemberBlockOffset(int32_t index) const {
    if (indexBuilt == 0 || !ValidIndex(index) || solidIndex->BlockCount() == 0) return 0;
    return solidIndex->Block(solidIndex->MemberBlock(uint32_t(index))).filePosition;
}

// 0 is also the first block's ordinal, so it does not tell a caller that the index is absent.
uint32_t GcaArchive::GetMemberBlockOrdinal(int32_t index) const {
    return indexBuilt != 0 && ValidIndex(index) ? solidIndex->MemberBlock(uint32_t(index)) : 0;
}

uint32_t GcaArchive::GetMemberOffsetInBlock(int32_t index) const {
    return indexBuilt != 0 && ValidIndex(index) ? solidIndex->MemberOffsetInBlock(uint32_t(index))
                                                : 0;
}

// Deciphers in place and moves the key stream on by count, so calls must follow the order of the
// enciphered bytes. A short read throws before the cipher moves.
void GcaArchive::ReadDecrypted(void* buffer, Stream& in, uint32_t count) {
    if (in.Read(buffer, count) < count) {
        throw ReadFailure(ReadError::Truncated, "the archive ends inside its member data");
    }
    if (decrypting != 0) CipherInRuns(cipher, buffer, count);
}

void GcaArchive::WriteWithCrc(Stream& out, const void* buffer, uint32_t count) {
    // Runs before the write, so after a ShortWrite runningCrc already covers bytes the destination
    // did not take.
    if (checksummed != 0) runningCrc = checksum.Update(buffer, count, runningCrc);
    if (out.Write(buffer, count) < count) {
        throw ReadFailure(ReadError::ShortWrite, "the destination took fewer bytes");
    }
}

const std::vector<uint64_t>& GcaArchive::MemberOffsets() {
    if (snapshot != nullptr) return snapshot->memberOffsets;
    if (ownOffsets.size() != ownEntries.size() + 1) {
        ownOffsets = ArchiveIndex::PrefixSums(dataAreaStart, ownEntries);
    }
    return ownOffsets;
}

std::shared_ptr<const ArchiveIndex> GcaArchive::Snapshot() {
    if (headerRead == 0) return nullptr;
    if (snapshot != nullptr) return snapshot;
    auto index = std::make_shared<ArchiveIndex>();
    index->header = headerInfo;
    index->compressed = compressed != 0;
    index->checksummed = checksummed != 0;
    index->encrypted = encrypted != 0;
    index->solid = solid != 0;
    index->dataAreaStart = dataAreaStart;
    // The snapshot takes the table over rather than copying it: one copy of
    // every name and record, read through Names() and Entries() from here on.
    index->memberOffsets = MemberOffsets();
    index->totalSize = ArchiveIndex::TotalSize(ownEntries);
    index->names = std::move(ownNames);
    index->entries = std::move(ownEntries);
    std::vector<ByteString>().swap(ownNames);
    std::vector<EntryInfo>().swap(ownEntries);
    std::vector<uint64_t>().swap(ownOffsets);
    index->keyBase = KeyBase();
    snapshot = std::move(index);
    return snapshot;
}

// Shares ownership, so the source outlives CloseArchive for as long as the caller holds it; null
// when no stream is there.
std::shared_ptr<const ByteSource> GcaArchive::Source() const {
    return stream != nullptr ? stream->Source() : nullptr;
}

}  // namespace duv
