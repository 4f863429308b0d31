/*
 * Serves an archive's data as decoded blocks, in whatever order callers ask for them. A unit is
 * the whole of a solid archive (id 0) or else a single member; UnitOf reads its layout and keeps
 * the ones used last. DecodeBlock then reads one block: a chunk of a stored member, or a coded
 * block, tried first with an empty LZP table and, if it looks corrupt, again on the chain, which
 * decodes the unit's blocks in order. Layouts, the workspace pool and the chain each have their
 * own lock. Read and format failures reach the caller as DamagedBlock, with the unit, the block
 * and a reason.
 */
#include "archive/ArchiveBlockSource.h"

#include <algorithm>
#include <cstring>

#include "archive/BlockRead.h"
#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "crypto/CipherRuns.h"
#include "stream/GrowingBuffer.h"
#include "stream/ReadFailure.h"

namespace duv {
namespace {

// What the exception being handled (a GflException) says.
struct Failure {
    // DecodeCoded takes an empty reason to mean success, so every failure has to carry a text.
    std::string reason;
    bool corrupt;  // a block breaks the format (rather than the file ending, say)
};

// Call only inside a catch block: the bare throw raises the current exception again to sort it by
// type, and with none active it would end the program. ReadFailure is caught first because it
// names its error. Any other GflException, a short write included, counts as corrupt, which lets
// DecodeCoded try the block again on the chain.
Failure CurrentFailure() {
    try {
        throw;
    } catch (const ReadFailure& f) {
        return {ReadErrorName(f.error), f.error == ReadError::Corrupt};
    } catch (const GflException& e) {
        return {e.code == GflException::kShortWrite ? "short write" : "damaged", true};
    }
}

// One entry more than there are blocks: the last is the end of the data, so block k spans
// starts[k] to starts[k + 1]. Blocks of 100 and 50 bytes give 0, 100, 150.
std::shared_ptr<const std::vector<uint64_t>> StartsOf(const BlockIndex& index) {
    auto starts = std::make_shared<std::vector<uint64_t>>();
    starts->reserve(index.BlockCount() + 1);
    for (size_t k = 0; k < index.BlockCount(); ++k) starts->push_back(index.Block(k).decodedOffset);
    starts->push_back(index.DecodedSize());
    return starts;
}

}  // namespace

// The block buffer grows to the largest block read into it: reads of small
// members never fill a buffer of the largest block's size.
struct ArchiveBlockSource::Workspace {
    BlockWorkspace decoder;
    GrowingBuffer block{kBlockBufferSize};
};

// The layout of one unit. It is shared by pointer, so a thread still decoding from it keeps it
// alive after UnitOf has dropped it from the table. A null blocks means a stored member, which
// DecodeBlock uses to choose the path.
struct ArchiveBlockSource::Unit {
    std::shared_ptr<const BlockIndex> blocks;             // coded units
    std::shared_ptr<const std::vector<uint64_t>> starts;  // every unit
    // An enciphered stored member: the key stream at every kStoredCheckpoint
    // bytes, grown in order as reads reach further.
    std::mutex cipherLock;
    std::vector<GcaCipher> checkpoints;
    // failed: the layout could not be read at all. reason: why, also when
    // the index of a coded member ends early at a damaged header.
    bool failed = false;
    std::string reason;
};

ArchiveBlockSource::ArchiveBlockSource(std::shared_ptr<const ByteSource> source,
                                       std::shared_ptr<const ArchiveIndex> archive,
                                       unsigned workspaces, size_t unitsKept)
    : source(std::move(source)),
      archive(std::move(archive)),
      workspaceLimit(std::max(workspaces, 1u)),
      unitsKept(std::max<size_t>(unitsKept, 1)) {
    // The parameter of the same name has been moved from by now, hence this->. Each start is the
    // sum of the sizes before it: sizes 10, 0 and 5 give 0, 10, 10.
    if (this->archive->solid) {
        uint64_t at = 0;
        for (const EntryInfo& entry : this->archive->entries) {
            solidStarts.push_back(at);
            at += entry.size;
        }
    }
}

ArchiveBlockSource::~ArchiveBlockSource() = default;

// Gives the unit, the member's first byte within it, and its size. In a solid archive all members
// lie in unit 0, one after another; otherwise each is its own unit and starts at 0.
MemberBlockSource::Span ArchiveBlockSource::MemberSpan(int32_t entry) {
    const EntryInfo& info = archive->entries.at(size_t(entry));
    if (archive->solid) return {0, solidStarts[size_t(entry)], info.size};
    return {uint64_t(entry), 0, info.size};
}

std::shared_ptr<const std::vector<uint64_t>> ArchiveBlockSource::BlockStarts(uint64_t unit) {
    return UnitOf(unit)->starts;
}

// Returns the layout, reading it at most once at a time per id: the first thread marks the id and
// reads with the lock released, so other units stay reachable, while threads after the same id
// wait. A layout that failed is kept too, and each request for it throws the same reason without
// reading the file again. UINT64_MAX as the block says that the failure belongs to no single
// block.
std::shared_ptr<ArchiveBlockSource::Unit> ArchiveBlockSource::UnitOf(uint64_t id) {
    std::unique_lock<std::mutex> guard(unitLock);
    for (;;) {
        auto found = units.find(id);
        if (found != units.end()) {
            std::shared_ptr<Unit> unit = found->second;
            unitUses.remove(id);
            unitUses.push_front(id);
            if (unit->failed) throw DamagedBlock{id, UINT64_MAX, unit->reason};
            return unit;
        }
        if (unitsBeingMade.count(id) == 0) break;
        // The loop looks the id up again after waking: the other thread may have thrown, or its
        // layout may already have been dropped, and then this thread reads it.
        unitMade.wait(guard);  // another thread reads its layout
    }
    unitsBeingMade[id] = true;
    guard.unlock();
    std::shared_ptr<Unit> unit;
    try {
        unit = MakeUnit(id);
    } catch (...) {
        guard.lock();
        // The mark must go and the waiters must wake even on failure, or they would wait for a
        // layout that nobody is reading.
        unitsBeingMade.erase(id);
        unitMade.notify_all();
        throw;
    }
    guard.lock();
    unitsBeingMade.erase(id);
    units[id] = unit;
    // units and unitUses hold the same ids, the latest used in front. As unitsKept is at least 1,
    // the loop below never drops the layout just added.
    unitUses.push_front(id);
    // Layouts are cheap to read again; the solid archive's single one stays.
    while (units.size() > unitsKept) {
        units.erase(unitUses.back());
        unitUses.pop_back();
    }
    unitMade.notify_all();
    if (unit->failed) throw DamagedBlock{id, UINT64_MAX, unit->reason};
    return unit;
}

// A GflException is stored in the unit as failed with its reason rather than thrown, so that
// UnitOf can keep the result. The checks on declared sizes come before the work that depends on
// them.
std::shared_ptr<ArchiveBlockSource::Unit> ArchiveBlockSource::MakeUnit(uint64_t id) {
    auto unit = std::make_shared<Unit>();
    try {
        // Sizes nothing in the file can back are refused from the entry table
        // alone, as every reader refuses them: no index, no read, no chunk
        // list for a stored member of any declared size.
        if (archive->solid) {
            if (id != 0) throw DamagedBlock{id, 0, "no such unit"};
            const ReadResult declared = ArchiveIndex::CheckSolidMembers(
                archive->totalSize, archive->dataAreaStart, source->Size());
            if (!declared.Ok()) throw ReadFailure(declared.error, declared.message);
            unit->blocks = BlockIndex::ForSolidArchive(*source, *archive);
            unit->starts = StartsOf(*unit->blocks);
            return unit;
        }
        if (id >= archive->Count()) throw DamagedBlock{id, 0, "no such unit"};
        const uint32_t member = uint32_t(id);
        archive->RequireMember(member, source->Size());
        const EntryInfo& info = archive->entries[member];
        GcaCipher keyed;
        if (archive->encrypted) keyed.SetKey(archive->MemberKey(member));
        if (IsStored()) {
            auto starts = std::make_shared<std::vector<uint64_t>>();
            // Chunks of equal size, the last one shorter if need be: a size of two chunks and one
            // byte gives the starts 0, kStoredChunk, 2 * kStoredChunk and the size, so three
            // chunks. An empty member gets the single entry 0 and so has no blocks.
            for (uint64_t at = 0; at < info.size; at += kStoredChunk) starts->push_back(at);
            starts->push_back(info.size);
            unit->starts = starts;
            // The first checkpoint is the key stream at byte 0; DecodeStored derives the later
            // ones from it.
            if (archive->encrypted) unit->checkpoints.push_back(keyed);
            return unit;
        }
        auto index = std::make_shared<BlockIndex>(archive->memberOffsets[member], info.size,
                                                  archive->encrypted ? &keyed : nullptr, false);
        // A damaged header ends the index there: the blocks before it stay
        // readable, reads beyond it fail with the reason.
        try {
            while (index->ScanNext(*source)) {
            }
        } catch (const GflException&) {
            // Only the reason is set, not failed, so the layout stays usable. DecodeBlock gives
            // this reason when a block past the last one found is asked for.
            unit->reason = CurrentFailure().reason;
        }
        unit->blocks = index;
        unit->starts = StartsOf(*index);
    } catch (const GflException&) {
        unit->failed = true;
        unit->reason = CurrentFailure().reason;
    }
    return unit;
}

// Copies plain stored bytes straight from the file into out. False means that this path does not
// apply and the caller must go through DecodeBlock; true with 0 copied means that the offset is at
// or past the member's end.
bool ArchiveBlockSource::ReadDirect(int32_t entry, uint64_t offset, void* out, uint64_t n,
                                    uint64_t* copied) {
    if (archive->solid || archive->compressed || archive->encrypted) return false;
    const EntryInfo& info = archive->entries.at(size_t(entry));
    // Members of one chunk go through the cache: a read of any part of one
    // completes its check.
    if (info.size <= kStoredChunk) return false;
    *copied = 0;
    if (offset >= info.size) return true;
    // Cut to what is left of the member, so the read cannot run into the data that follow it.
    n = std::min(n, info.size - offset);
    try {
        source->ReadExactly(archive->memberOffsets[size_t(entry)] + offset, out, size_t(n));
    } catch (const GflException&) {
        // A read may span several chunks; the error names the one that holds its first byte, so an
        // offset of kStoredChunk + 10 is reported as chunk 1.
        throw DamagedBlock{uint64_t(entry), offset / kStoredChunk, CurrentFailure().reason};
    }
    *copied = n;
    return true;
}

// False when the archive keeps no checksums; crc is then left untouched.
bool ArchiveBlockSource::ExpectedCrc(int32_t entry, uint32_t* crc) {
    if (!archive->checksummed) return false;
    *crc = archive->entries.at(size_t(entry)).crc;
    return true;
}

std::vector<uint8_t> ArchiveBlockSource::DecodeBlock(uint64_t id, uint64_t ordinal) {
    std::shared_ptr<Unit> unit = UnitOf(id);
    // starts has one entry more than there are blocks, so with 2 blocks it has 3 and ordinal 2 is
    // refused. The reason is set when a damaged header cut the index short.
    if (ordinal + 1 >= unit->starts->size())
        throw DamagedBlock{id, ordinal, unit->reason.empty() ? "no such block" : unit->reason};
    if (unit->blocks == nullptr) return DecodeStored(*unit, id, ordinal);
    return DecodeCoded(*unit, id, ordinal);
}

std::vector<uint8_t> ArchiveBlockSource::DecodeStored(Unit& unit, uint64_t member,
                                                      uint64_t ordinal) {
    const uint64_t offset = (*unit.starts)[ordinal];
    std::vector<uint8_t> bytes((*unit.starts)[ordinal + 1] - offset);
    try {
        source->ReadExactly(archive->memberOffsets[member] + offset, bytes.data(), bytes.size());
        if (!unit.checkpoints.empty()) {
            // Checkpoint j is the key stream after j * kStoredCheckpoint bytes. For an offset of 2
            // * kStoredCheckpoint + 100, j is 2 and the copy is advanced by the remaining 100
            // bytes, instead of running the cipher from the member's start.
            const size_t j = size_t(offset / kStoredCheckpoint);
            GcaCipher cipher;
            {
                std::lock_guard<std::mutex> guard(unit.cipherLock);
                // Each new checkpoint is made from the one before it, so they are added in order
                // with no gaps, and a later read that reaches as far finds them ready.
                while (unit.checkpoints.size() <= j) {
                    GcaCipher next = unit.checkpoints.back();
                    AdvanceKeystream(next, kStoredCheckpoint);
                    unit.checkpoints.push_back(next);
                }
                // A copy, so the stored checkpoint keeps its position and the deciphering below
                // runs without the lock.
                cipher = unit.checkpoints[j];
            }
            AdvanceKeystream(cipher, offset - j * kStoredCheckpoint);
            CipherInRuns(cipher, bytes.data(), bytes.size());
        }
    } catch (const GflException&) {
        throw DamagedBlock{member, ordinal, CurrentFailure().reason};
    }
    return bytes;
}

// Reads and decodes block k into out, which must have room for its decodedSize. The block may use
// the LZP table in w and changes it, so the caller decides what the table holds beforehand: empty
// in DecodeCoded, the state left by the earlier blocks in DecodeOnChain.
void ArchiveBlockSource::DecodeListed(const BlockIndex& index, size_t k, Workspace& w,
                                      uint8_t* out) {
    const BlockEntry& entry = index.Block(k);
    // Added in 64 bits so that the sum cannot wrap, and checked before the buffer is sized by it.
    Require(uint64_t{entry.headerSize} + entry.packedSize <= kBlockBufferSize, ReadError::Corrupt,
            "a block is larger than the buffer");
    GcaCipher cipher;
    if (index.Enciphered()) cipher = index.CipherAt(k);
    SourceBlockInput in(*source, entry.filePosition, index.Enciphered() ? &cipher : nullptr);
    // Room for the block the index found, and for any header before it is
    // compared with the index's.
    uint8_t* block = w.block.Room(
        std::max<size_t>(kParamHeaderSize, size_t{entry.headerSize} + entry.packedSize));
    // The destination holds the decoded size the index found; the header
    // read now must say the same.
    const BlockHead head = ReadBlockHead(in, block);
    Require(head.headerSize == entry.headerSize && head.header.blockSize == entry.decodedSize &&
                head.payload == entry.packedSize,
            ReadError::Corrupt, "a block header changed");
    // Reading goes on where the header ended, with the same cipher state, and the payload lands
    // right behind the header because the decoder is given the block as a whole.
    in.Read(block + head.headerSize, head.payload);
    w.decoder.DecoderFor(head.header).DecodeBlock(out, block);
}

// Tries the block alone first, which lets threads decode separate blocks side by side. A block
// that needs the table left by earlier blocks fails this way and goes to the slower chain.
std::vector<uint8_t> ArchiveBlockSource::DecodeCoded(Unit& unit, uint64_t id, uint64_t ordinal) {
    std::vector<uint8_t> out(unit.blocks->Block(size_t(ordinal)).decodedSize);
    std::unique_ptr<Workspace> w = Borrow();
    Failure failure{"", false};
    try {
        w->decoder.ResetLzpTable();
        DecodeListed(*unit.blocks, size_t(ordinal), *w, out.data());
    } catch (const GflException&) {
        failure = CurrentFailure();
    } catch (...) {
        // Every way out must return the workspace; the pool is limited, and one lost here would
        // leave later borrowers waiting.
        GiveBack(std::move(w));
        throw;
    }
    // Returned before the chain is tried, so no workspace is held while waiting for the chain's
    // lock.
    GiveBack(std::move(w));
    if (!failure.reason.empty()) {
        // The first block of a unit starts with an empty table in any case.
        if (!failure.corrupt || ordinal == 0) throw DamagedBlock{id, ordinal, failure.reason};
        out = DecodeOnChain(unit, id, ordinal);
    }
    return out;
}

// Decodes from the nearest known table state up to the block asked for and returns that last
// block. There is one chain for all units, so its users take turns.
std::vector<uint8_t> ArchiveBlockSource::DecodeOnChain(const Unit& unit, uint64_t id,
                                                       uint64_t ordinal) {
    std::lock_guard<std::mutex> guard(chainLock);
    if (chain == nullptr) chain = std::make_unique<Workspace>();
    PlaceChain(id, ordinal);
    const uint64_t blocks = unit.blocks->BlockCount();
    // The division rounds up, so the checkpoints of one unit fit into the list however long it is.
    // If 8 were kept, 1000 blocks would need a spacing of at least 125.
    const uint64_t spacing = std::max(kChainCheckpointEvery,
                                      (blocks + kChainCheckpointsKept - 1) / kChainCheckpointsKept);
    std::vector<uint8_t> out;
    try {
        for (; chainNext <= ordinal; ++chainNext) {
            // Kept before the block is decoded: a checkpoint with ordinal n holds the table that
            // block n starts with.
            if (chainNext % spacing == 0) KeepCheckpoint(id, chainNext);
            out.resize(unit.blocks->Block(size_t(chainNext)).decodedSize);
            DecodeListed(*unit.blocks, size_t(chainNext), *chain, out.data());
            ++chainDecodes;
        }
    } catch (const GflException&) {
        // The failed block may have left the table half changed, so the chain is marked as
        // standing in no unit and the next call places it afresh. The error names the block asked
        // for, even if an earlier one broke.
        chainUnit = UINT64_MAX;
        throw DamagedBlock{id, ordinal, CurrentFailure().reason};
    }
    return out;
}

// Makes the chain's table the one that block chainNext of this unit starts with, where chainNext
// is at most ordinal. Decoding only goes forward, so a chain already past the block has to go back
// to a checkpoint or to the start.
void ArchiveBlockSource::PlaceChain(uint64_t id, uint64_t ordinal) {
    auto best = checkpoints.end();
    for (auto it = checkpoints.begin(); it != checkpoints.end(); ++it) {
        if (it->unit == id && it->ordinal <= ordinal &&
            (best == checkpoints.end() || it->ordinal > best->ordinal))
            best = it;
    }
    const uint64_t from = best == checkpoints.end() ? 0 : best->ordinal;
    // Where the chain stands serves when no checkpoint is nearer.
    if (chainUnit == id && chainNext <= ordinal && chainNext >= from) return;
    chainUnit = id;
    chainNext = from;
    if (best == checkpoints.end()) {
        chain->decoder.ResetLzpTable();
        return;
    }
    std::copy(best->table.get(), best->table.get() + kLzpTableEntries, chain->decoder.LzpTable());
    // Moved to the front as the latest used, since KeepCheckpoint drops from the back.
    checkpoints.splice(checkpoints.begin(), checkpoints, best);
}

void ArchiveBlockSource::KeepCheckpoint(uint64_t id, uint64_t ordinal) {
    // The first block starts with an empty table: nothing to keep.
    if (ordinal == 0) return;
    // The same place may be passed again after the chain went back; the checkpoint is then only
    // moved to the front, not copied a second time.
    for (auto it = checkpoints.begin(); it != checkpoints.end(); ++it) {
        if (it->unit == id && it->ordinal == ordinal) {
            checkpoints.splice(checkpoints.begin(), checkpoints, it);
            return;
        }
    }
    std::unique_ptr<int32_t[]> table;
    if (checkpoints.size() >= kChainCheckpointsKept) {
        table = std::move(checkpoints.back().table);  // its memory serves the new one
        checkpoints.pop_back();
    } else {
        table.reset(new int32_t[kLzpTableEntries]);
    }
    const int32_t* now = chain->decoder.LzpTable();
    std::copy(now, now + kLzpTableEntries, table.get());
    checkpoints.push_front({id, ordinal, std::move(table)});
}

uint64_t ArchiveBlockSource::ChainDecodes() {
    std::lock_guard<std::mutex> guard(chainLock);
    return chainDecodes;
}

// Hands out an idle workspace, makes a new one while fewer than the limit exist, or else waits for
// one to come back. Each must be returned through GiveBack.
std::unique_ptr<ArchiveBlockSource::Workspace> ArchiveBlockSource::Borrow() {
    std::unique_lock<std::mutex> guard(poolLock);
    for (;;) {
        if (!idle.empty()) {
            std::unique_ptr<Workspace> w = std::move(idle.back());
            idle.pop_back();
            return w;
        }
        if (workspacesMade < workspaceLimit) {
            // Counted before the lock is released, so that threads arriving while this one is
            // being made cannot go over the limit.
            ++workspacesMade;
            guard.unlock();
            try {
                return std::make_unique<Workspace>();
            } catch (...) {
                guard.lock();
                --workspacesMade;
                throw;
            }
        }
        poolReturned.wait(guard);
    }
}

// The workspace goes back as it is, with the table its last block left, which is why DecodeCoded
// resets the table before each use. One waiter is woken, as one workspace serves one thread.
void ArchiveBlockSource::GiveBack(std::unique_ptr<Workspace> w) {
    {
        std::lock_guard<std::mutex> guard(poolLock);
        idle.push_back(std::move(w));
    }
    poolReturned.notify_one();
}

}  // namespace duv
