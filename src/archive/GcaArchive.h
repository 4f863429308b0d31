#pragma once
// The sequential archive reader: opens one GCA archive at a time (a file by
// path, or any ByteSource), lists its entries and extracts members into memory
// or any stream. It is used by one thread at a time; for readers on other
// threads it hands out what they share: Snapshot (an immutable ArchiveIndex),
// Source and, for a solid archive, SolidIndex, from which the extraction
// engine and random access read on threads of their own.
//
// The object holds a block workspace (with AllocateBuffers; its buffers grow
// to the largest block decoded, about 6.4 MiB at most): create it once and
// reuse it. Extraction needs the work buffers for as long
// as the archive is open. Results are 1 for success and 0 for failure;
// conditions found in the archive go to the message handler (codes in
// archive/ArchiveFormat.h), and damage, truncation and short writes are
// thrown as ReadFailure, a GflException with code 5 (6 for a short write).
// Every archive byte is treated as hostile: a header that breaks a limit the
// format implies fails to open, a damaged block throws.
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/ArchiveIndex.h"
#include "archive/BlockIndex.h"
#include "archive/EntryInfo.h"
#include "archive/HeaderInfo.h"
#include "archive/MessageHandler.h"
#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "codec/BlockWorkspace.h"
#include "codec/LzpSetEntries.h"
#include "crypto/Crc32.h"
#include "crypto/GcaCipher.h"
#include "stream/ByteSource.h"
#include "stream/ByteSourceStream.h"
#include "stream/ByteString.h"
#include "stream/GrowingBuffer.h"
#include "stream/MemoryStream.h"
#include "stream/ReadError.h"
#include "stream/Stream.h"

namespace duv {

class GcaArchive {
  public:
    GcaArchive();
    ~GcaArchive();
    GcaArchive(const GcaArchive&) = delete;
    GcaArchive& operator=(const GcaArchive&) = delete;

    // Work buffers of the block decoders, made as the blocks read need them
    // (about 8.4 MiB for blocks of the largest size). AllocateBuffers
    // replaces present buffers; ReleaseBuffers closes the archive first.
    int32_t AllocateBuffers();
    void ReleaseBuffers();

    // SetPath marks the header unread; the file is reopened by the next open.
    void SetPath(const ByteString& path);
    // Reads the archive from source instead of a file (null: the path again);
    // marks the header unread like SetPath. The source is shared, never copied.
    void SetSource(std::shared_ptr<const ByteSource> source);
    void SetUsePassphrase(int32_t flag);
    void SetPassphrase(const ByteString& text);  // empty: the default passphrase

    // Report callbacks (none by default: every question is then answered -1,
    // a refusal). The context is any pointer the caller wants to reach from
    // its handlers through the reader.
    void SetMessageHandler(MessageHandler handler) { messageHandler = handler; }
    void SetProgressHandler(ProgressHandler handler) { progressHandler = handler; }
    void SetHandlerContext(void* context) { handlerContext = context; }
    void* GetHandlerContext() const { return handlerContext; }

    int32_t OpenStream();
    int32_t CloseArchive();  // always 1
    // Reads the header and entry table afresh from a newly opened file.
    int32_t OpenArchive();
    // The "GCA3" header at the stream's current position (called by OpenArchive).
    int32_t ParseGca3();

    // Listing; each reads the header by itself when it is unread.
    int32_t GetEntryCount();
    ByteString GetEntryName(int32_t index);
    uint64_t GetEntrySize(int32_t index);

    // Read-only views of the open archive (meaningful while the header is read).
    EntryInfo GetEntryInfo(int32_t index) const;  // zeroed out of range
    HeaderInfo GetHeaderInfo() const { return headerInfo; }
    int32_t IsHeaderRead() const { return headerRead; }
    int32_t IsCompressed() const { return compressed; }
    int32_t IsChecksummed() const { return checksummed; }
    int32_t IsEncrypted() const { return encrypted; }
    int32_t IsSolid() const { return solid; }
    uint32_t GetDataAreaStart() const { return dataAreaStart; }
    int32_t AreBuffersReady() const { return buffersReady; }
    // Why the last OpenArchive failed (None after a success): Io when the
    // file could not be opened, PassphraseNeeded, WrongPassphrase, HeaderCrc
    // or Unsupported for a refused question, Corrupt for any other header
    // that does not describe a readable archive.
    ReadError GetOpenError() const { return openError; }

    // An immutable description of the open archive for readers on other
    // threads (null while the header is unread); made once per opening. The
    // source it was read from, for those readers (null while closed).
    std::shared_ptr<const ArchiveIndex> Snapshot();
    std::shared_ptr<const ByteSource> Source() const;
    // The blocks of a solid archive's data area, once BuildSolidIndex ran.
    std::shared_ptr<const BlockIndex> SolidIndex() const {
        return indexBuilt ? solidIndex : nullptr;
    }

    // Extraction. The buffer must hold the member's size in bytes.
    // ExtractMember writes to any stream; it returns 0 when the work buffers
    // are absent or the solid-block index is refused.
    int32_t ExtractToBuffer(int32_t index, void* buffer);
    int32_t ExtractMember(Stream& out, int32_t index, const ByteString& name);
    // ask: send the question that may refuse the index (false: the caller did).
    int32_t BuildSolidIndex(bool ask = true);

    // Exact transfers: every archive read and every unpacked write pass here.
    void ReadDecrypted(void* buffer, Stream& in, uint32_t count);        // short: throws 5
    void WriteWithCrc(Stream& out, const void* buffer, uint32_t count);  // short: throws 6

    // Copy loops over n unpacked bytes. CopySolid with a null destination
    // passes over bytes without writing them or touching the running CRC-32.
    void CopyStored(Stream& out, Stream& in, uint64_t n);
    void CopyBlocks(Stream& out, Stream& in, uint64_t n);
    void CopySolid(Stream* out, Stream& in, uint64_t n);

    // Blocks. ReadBlock's destination holds kOutputBufferSize bytes; it
    // returns the decoded size, or 0 for an unrecognised magic (having
    // consumed its 8 bytes). SkipBlock seeks over the payload and keeps the
    // cipher in step; an unrecognised magic throws code 5.
    uint32_t ReadBlock(uint8_t* destination, Stream& in);
    uint32_t SkipBlock(Stream& in);
    // ReadBlock into outputBuffer, grown to the block's decoded size first.
    uint32_t ReadBlockToOutput(Stream& in);
    uint32_t ReadBlockInto(uint8_t* destination, Stream& in);
    // Deciphers the reads of ReadBlock and SkipBlock with the key stream of
    // key, as an extraction sets it up; for callers that drive blocks directly.
    void StartDecrypting(const ByteString& key) {
        cipher.SetKey(key);
        decrypting = 1;
    }
    void StopDecrypting() { decrypting = 0; }
    uint32_t DecodeBlock(uint8_t* destination, const uint8_t* block);
    // The LZP context table the reader carries from block to block (null
    // without work buffers), for an extraction engine that stands in for the
    // reader's own loops and may write it. A run of blocks starts on an empty
    // table: an ordinary member's, the entry table's, and a solid data area
    // read from its first block; a solid member reached elsewhere goes on
    // from the table as the blocks decoded before it left it.
    int32_t* LzpTable() {
        lzpSet.AddAll();
        return workspace != nullptr ? workspace->LzpTable() : nullptr;
    }

    // Reports: -1 from ReportMessage and 1 from ReportProgress without a handler.
    int32_t ReportMessage(uint32_t code, ByteString text);
    int32_t ReportProgress(uint64_t done, uint64_t total);

    // State of the current or last extraction and of the solid-block index.
    uint64_t GetProgressDone() const { return progressDone; }
    uint64_t GetProgressTotal() const { return progressTotal; }
    uint32_t GetRunningCrc() const { return runningCrc; }
    uint32_t GetSolidOffset() const { return solidOffset; }
    uint32_t GetSolidRemaining() const { return solidRemaining; }
    int32_t IsIndexBuilt() const { return indexBuilt; }
    uint32_t GetSolidBlockCount() const { return solidBlockCount; }
    // Cipher copies the solid-block index holds: its checkpoints (none for
    // plain data), not one per block.
    uint32_t GetSavedCipherCount() const {
        return solidIndex != nullptr ? uint32_t(solidIndex->CheckpointCount()) : 0;
    }
    uint64_t GetMemberBlockOffset(int32_t index) const;
    uint32_t GetMemberBlockOrdinal(int32_t index) const;
    uint32_t GetMemberOffsetInBlock(int32_t index) const;

  private:
    // Records and name area of an entry table, inside the header block or the
    // unpacked table.
    struct TableView {
        const uint8_t* records = nullptr;
        const uint8_t* names = nullptr;
        uint32_t nameBytes = 0;
    };
    void FreeBuffers();
    void ResetHeaderState();
    ByteString KeyBase() const;  // the passphrase, or the default one when empty
    int32_t ReadHeader();
    int32_t ReadFixedHeader(uint64_t realOffset, const uint8_t* fixed, bool forwarded);
    int32_t DecipherHeader(uint8_t* bytes, uint64_t length, const uint8_t* checkWord);
    int32_t LocateTable(const uint8_t* block, uint32_t blockBytes, bool packed, uint32_t codedStart,
                        std::unique_ptr<uint8_t[]>& unpacked, TableView& view);
    int32_t DecodeTable(const uint8_t* coded, uint32_t codedBytes, uint32_t unpackedSize,
                        std::unique_ptr<uint8_t[]>& unpacked);
    int32_t FillTables(const TableView& view, bool gca3);
    bool ResumesSolidDecoding(uint64_t runStart) const;
    uint64_t MemberRunStart(int32_t index) const;
    // Whether member index's declared size can be real (ArchiveIndex).
    ReadResult CheckMemberData(int32_t index);
    const std::vector<uint64_t>& MemberOffsets();
    // A decoder with room for the block of this header.
    BlockDecoder MakeDecoder(const BlockHeader& header);
    static void OnBlockProgress(void* context, uint64_t blockProgress);
    bool ValidIndex(int32_t index) const;

    int32_t buffersReady = 0;
    int32_t compressed = 0;
    int32_t checksummed = 0;
    int32_t encrypted = 0;
    int32_t decrypting = 0;
    int32_t usePassphrase = 0;
    int32_t solid = 0;
    ByteString passphrase;
    ByteString archivePath;
    std::unique_ptr<ByteSourceStream> stream;
    int32_t headerRead = 0;
    int32_t entryCount = 0;
    uint32_t dataAreaStart = 0;
    // The entry table as read, until Snapshot() takes it over: from then on
    // the snapshot holds the one copy and these are empty (Names, Entries).
    std::vector<ByteString> ownNames;
    std::vector<EntryInfo> ownEntries;
    const std::vector<ByteString>& Names() const { return snapshot ? snapshot->names : ownNames; }
    const std::vector<EntryInfo>& Entries() const {
        return snapshot ? snapshot->entries : ownEntries;
    }
    // Grown to the blocks read (ReadBlock, CopyLoops.cpp), never beyond one
    // block as read and one block's bytes.
    GrowingBuffer blockBuffer{kBlockBufferSize};
    GrowingBuffer outputBuffer{kOutputBufferSize};
    // The decoder's buffers (bwtBuffer, literalBuffer, transformVector,
    // lzpTable) and models, each made when a block first needs it.
    std::unique_ptr<BlockWorkspace> workspace;
    LzpSetEntries lzpSet;  // the entries of workspace's LZP table that may be set
    void EmptyLzpTable() { lzpSet.Empty(workspace->LzpTable()); }
    ProgressHandler progressHandler = nullptr;
    MessageHandler messageHandler = nullptr;
    Crc32 checksum;
    uint32_t runningCrc = 0;
    GcaCipher cipher;
    uint64_t progressTotal = 0;
    uint64_t progressDone = 0;
    uint64_t blockProgress = 0;
    uint32_t solidOffset = 0;
    uint32_t solidRemaining = 0;
    int32_t indexBuilt = 0;

    uint32_t solidBlockCount = 0;  // blocks read while the index was built
    // Where the decoder stands in a solid archive's decoded bytes after the
    // last extraction completed (valid while solidResumeValid): the next byte
    // it would deliver. A later member in the block still in outputBuffer is
    // reached by passing forward over the bytes between, and one that starts
    // the next block by reading on, instead of seeking back and decoding its
    // block again.
    uint64_t solidRunPosition = 0;
    bool solidResumeValid = false;
    void* handlerContext = nullptr;
    HeaderInfo headerInfo;
    std::shared_ptr<const ByteSource> givenSource;  // SetSource; null: archivePath
    // Start of every member's data and the end of the last one, summed once
    // per opening (empty until first needed).
    std::vector<uint64_t> ownOffsets;
    std::shared_ptr<const ArchiveIndex> snapshot;
    std::shared_ptr<const BlockIndex> solidIndex;  // what BuildSolidIndex found
    ReadResult solidIndexFailure;                  // why extraction could not build it
    uint64_t memberTotal = 0;  // the members' sizes summed (saturating), once known
    bool memberTotalKnown = false;
    ReadError openError = ReadError::None;
};

}  // namespace duv
