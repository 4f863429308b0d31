// The reader object: construction, work buffers, the archive file, the
// listing accessors and the two exact transfers through which every archive
// byte is read and every unpacked byte written.
#include "archive/GcaArchive.h"

#include <algorithm>

#include "codec/BlockFormat.h"
#include "stream/GflException.h"

namespace duv {

GcaArchive::GcaArchive() = default;

GcaArchive::~GcaArchive() {
    ReleaseBuffers();
}

int32_t GcaArchive::AllocateBuffers() {
    // The block buffer is zeroed once: SkipBlock runs the key stream over it as
    // scratch, and that must not read bytes never written.
    blockBuffer.reset();
    blockBuffer.reset(new uint8_t[kBlockBufferSize]());
    outputBuffer.reset();
    outputBuffer.reset(new uint8_t[kOutputBufferSize]);
    bwtBuffer.reset();
    bwtBuffer.reset(new uint8_t[kMaxBwtLength]);
    literalBuffer.reset();
    literalBuffer.reset(new uint8_t[kMaxBwtLength]);
    transformVector.reset();
    transformVector.reset(new uint32_t[kTransformWords]);
    lzpTable.reset();
    lzpTable.reset(new int32_t[kLzpTableBytes / sizeof(int32_t)]);
    ClearLzpTable(lzpTable.get());
    buffersReady = 1;
    return 1;
}

void GcaArchive::ReleaseBuffers() {
    CloseArchive();
    FreeBuffers();
}

void GcaArchive::FreeBuffers() {
    blockBuffer.reset();
    outputBuffer.reset();
    bwtBuffer.reset();
    literalBuffer.reset();
    transformVector.reset();
    lzpTable.reset();
    buffersReady = 0;
}

void GcaArchive::SetPath(const ByteString& path) {
    headerRead = 0;
    archivePath = path;
}

void GcaArchive::SetUsePassphrase(int32_t flag) {
    usePassphrase = flag;
}

void GcaArchive::SetPassphrase(const ByteString& text) {
    passphrase = text;
}

int32_t GcaArchive::OpenStream() {
    if (stream != nullptr) CloseArchive();
    stream = std::make_unique<FileStream>();
    return stream->Open(archivePath, ModeRead) != 0 ? 1 : 0;
}

int32_t GcaArchive::CloseArchive() {
    if (stream != nullptr) {
        stream->Close();
        stream.reset();
    }
    headerRead = 0;
    std::vector<ByteString>().swap(entryNames);
    std::vector<EntryInfo>().swap(entries);
    indexBuilt = 0;
    solidResumeIndex = -1;
    solidBlockCount = 0;
    std::vector<GcaCipher>().swap(blockStates);
    std::vector<uint64_t>().swap(memberBlockOffset);
    std::vector<uint32_t>().swap(memberBlockOrdinal);
    std::vector<uint32_t>().swap(memberOffsetInBlock);
    return 1;
}

bool GcaArchive::ValidIndex(int32_t index) const {
    return index >= 0 && index < entryCount && uint32_t(index) < entries.size();
}

int32_t GcaArchive::GetEntryCount() {
    if (headerRead == 0) OpenArchive();
    return headerRead != 0 ? entryCount : 0;
}

ByteString GcaArchive::GetEntryName(int32_t index) {
    if (headerRead == 0) OpenArchive();
    if (headerRead == 0 || !ValidIndex(index)) return ByteString();
    return entryNames[index];
}

uint64_t GcaArchive::GetEntrySize(int32_t index) {
    if (headerRead == 0) OpenArchive();
    if (headerRead == 0 || !ValidIndex(index)) return 0;
    return entries[index].size;
}

EntryInfo GcaArchive::GetEntryInfo(int32_t index) const {
    return headerRead != 0 && ValidIndex(index) ? entries[index] : EntryInfo{};
}

uint64_t GcaArchive::GetMemberBlockOffset(int32_t index) const {
    return index >= 0 && uint32_t(index) < memberBlockOffset.size() ? memberBlockOffset[index] : 0;
}

uint32_t GcaArchive::GetMemberBlockOrdinal(int32_t index) const {
    return index >= 0 && uint32_t(index) < memberBlockOrdinal.size() ? memberBlockOrdinal[index]
                                                                     : 0;
}

uint32_t GcaArchive::GetMemberOffsetInBlock(int32_t index) const {
    return index >= 0 && uint32_t(index) < memberOffsetInBlock.size() ? memberOffsetInBlock[index]
                                                                      : 0;
}

void GcaArchive::ReadDecrypted(void* buffer, Stream& in, uint32_t count) {
    if (in.Read(buffer, count) < count) throw GflException(GflException::kShortRead);
    if (decrypting == 0) return;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (count != 0) {
        uint32_t run = std::min(count, kMaxCipherRun);
        cipher.Decrypt(bytes, int32_t(run));
        bytes += run;
        count -= run;
    }
}

void GcaArchive::WriteWithCrc(Stream& out, const void* buffer, uint32_t count) {
    if (checksummed != 0) runningCrc = checksum.Update(buffer, count, runningCrc);
    if (out.Write(buffer, count) < count) throw GflException(GflException::kShortWrite);
}

void GcaArchive::AdvanceKeystream(uint8_t* scratch, uint32_t scratchBytes, uint32_t count) {
    // Decrypt advances the key stream by exactly its length whatever the
    // bytes are; the scratch contents are discarded.
    while (count != 0) {
        uint32_t run = std::min({count, scratchBytes, kMaxCipherRun});
        cipher.Decrypt(scratch, int32_t(run));
        count -= run;
    }
}

}  // namespace duv
