#include "archive/BlockSlot.h"

#include <algorithm>

#include "codec/BlockFormat.h"
#include "stream/ReadFailure.h"

namespace duv {
namespace {

// Bytes of one kept entry: its context and its position.
constexpr size_t kEntryBytes = sizeof(uint16_t) + sizeof(int32_t);

// The entries a decoded block of n bytes may set: one per context it holds.
uint32_t EntriesOf(uint32_t n) {
    return std::min(n, kLzpTableEntries);
}

// The context of the byte at q of a block: the two bytes before it, the
// older one high (0 before the block's start).
uint32_t ContextBefore(const uint8_t* out, uint32_t q) {
    return q >= 2 ? uint32_t(out[q - 2]) << 8 | out[q - 1] : q == 1 ? out[0] : 0;
}

}  // namespace

size_t BlockSlot::Footprint() const {
    return sizeof(BlockSlot) + input.Capacity() + output.Capacity() + literals.capacity() +
           setContexts.capacity() * sizeof(uint16_t) + setPositions.capacity() * sizeof(int32_t);
}

size_t BlockSlot::Claim() const {
    size_t bytes = Footprint();
    if (kind != Kind::Coded) return bytes;
    // The decoded bytes' room is made where the block is decoded.
    bytes += output.CapacityFor(OutputRoom()) - output.Capacity();
    bytes += header.bwtLength - std::min<size_t>(header.bwtLength, literals.capacity());
    if (!endsRun) {
        const size_t entries = EntriesOf(header.blockSize);
        bytes += (entries - std::min(entries, setContexts.capacity())) * sizeof(uint16_t);
        bytes += (entries - std::min(entries, setPositions.capacity())) * sizeof(int32_t);
    }
    return bytes;
}

size_t BlockSlot::MaxClaim() {
    return sizeof(BlockSlot) + kSlotInputLimit + kOutputBufferSize + kMaxBwtLength +
           kLzpTableEntries * kEntryBytes;
}

void BlockSlot::Release() {
    input.Release();
    output.Release();
    std::vector<uint8_t>().swap(literals);
    std::vector<uint16_t>().swap(setContexts);
    std::vector<int32_t>().swap(setPositions);
}

void SlotDecoder::Decode(BlockSlot& slot) {
    slot.crcMade = false;
    if (slot.kind == BlockSlot::Kind::Plain) {
        slot.crc = checksum.Update(slot.Bytes(), slot.header.blockSize, 0);
        slot.crcMade = true;
        return;
    }
    slot.result = ReadResult{};
    slot.needsTable = false;
    slot.setContexts.clear();
    slot.setPositions.clear();
    // Here rather than where the block is read: the thread that reads every
    // block does not allocate (and page in the first page of) the decoded
    // bytes' room too.
    slot.output.Room(slot.OutputRoom());
    BlockDecoder decoder = workspace.DecoderFor(slot.header);
    try {
        decoder.DecodeLiterals(slot.input.Data(), slot.header);
    } catch (const ReadFailure& failure) {
        slot.result = failure.Result();
        return;
    }
    try {
        decoder.ExpandLiterals(slot.output.Data(), slot.input.Data(), slot.header,
                               workspace.LiteralBuffer());
    } catch (const ReadFailure&) {
        // Damage, or a match through an entry of an earlier block: the
        // sequential table decides.
        slot.needsTable = true;
        slot.literals.assign(workspace.LiteralBuffer(),
                             workspace.LiteralBuffer() + slot.header.bwtLength);
        workspace.ResetLzpTable();
        return;
    }
    CollectSetEntries(slot);
    slot.crc = checksum.Update(slot.output.Data(), slot.header.blockSize, 0);
    slot.crcMade = true;
}

// Puts -1 back in the entries the block set, taking them into the slot
// unless the block ends its run. A block shorter than the table is walked by
// its own contexts; a longer one costs a pass over the table instead.
void SlotDecoder::CollectSetEntries(BlockSlot& slot) {
    int32_t* table = workspace.LzpTable();
    const uint32_t size = slot.header.blockSize;
    if (slot.endsRun && size >= kLzpTableEntries) return workspace.ResetLzpTable();
    if (!slot.endsRun) {
        // Reserved whole, so the slot never holds more than it claimed.
        slot.setContexts.reserve(EntriesOf(size));
        slot.setPositions.reserve(EntriesOf(size));
    }
    auto take = [&](uint32_t context) {
        if (table[context] < 0) return;
        if (!slot.endsRun) {
            slot.setContexts.push_back(uint16_t(context));
            slot.setPositions.push_back(table[context]);
        }
        table[context] = -1;
    };
    if (size < kLzpTableEntries) {
        const uint8_t* out = slot.output.Data();
        for (uint32_t q = 0; q < size; ++q) take(ContextBefore(out, q));
    } else {
        for (uint32_t context = 0; context < kLzpTableEntries; ++context) take(context);
    }
}

bool FinishInOrder(BlockSlot& slot, int32_t* sequentialTable, LzpSetEntries& set) {
    if (slot.kind != BlockSlot::Kind::Coded || !slot.result.Ok()) return true;
    if (!slot.needsTable) {
        if (slot.endsRun) return false;
        const size_t n = slot.setContexts.size();
        for (size_t i = 0; i < n; ++i) sequentialTable[slot.setContexts[i]] = slot.setPositions[i];
        set.Add(slot.setContexts.data(), n);
        return true;
    }
    // The expansion as the sequential reader runs it, with the same models
    // and limits; the symbol models are not involved.
    DecoderWorkspace view{nullptr, nullptr, nullptr, sequentialTable, nullptr, 0};
    try {
        BlockDecoder(view, nullptr, nullptr)
            .ExpandLiterals(slot.output.Data(), slot.input.Data(), slot.header,
                            slot.literals.data());
        set.AddBlock(slot.output.Data(), slot.header.blockSize);
    } catch (const ReadFailure& failure) {
        slot.result = failure.Result();
        set.AddAll();
    }
    // Only a slot in flight holds literals: hostile archives do not keep a
    // mebibyte per slot.
    std::vector<uint8_t>().swap(slot.literals);
    return true;
}

void ApplyDecodedBytes(const BlockSlot& slot, int32_t* sequentialTable, LzpSetEntries& set) {
    const uint8_t* out = slot.output.Held();
    const uint32_t n = slot.header.blockSize;
    for (uint32_t q = 0; q < n; ++q) sequentialTable[ContextBefore(out, q)] = int32_t(q);
    set.AddBlock(out, n);
}

}  // namespace duv
