#include "archive/BlockSlot.h"

#include "codec/BlockFormat.h"
#include "stream/ReadFailure.h"

namespace duv {

void BlockSlot::Reserve() {
    if (input == nullptr) input.reset(new uint8_t[kParamHeaderSize + kMaxBlockSize]);
    if (output == nullptr) output.reset(new uint8_t[kOutputBufferSize]);
}

void SlotDecoder::Decode(BlockSlot& slot) {
    slot.result = ReadResult{};
    slot.needsTable = false;
    slot.setContexts.clear();
    slot.setPositions.clear();
    BlockDecoder decoder = workspace.DecoderFor(slot.header);
    try {
        decoder.DecodeLiterals(slot.input.get(), slot.header);
    } catch (const ReadFailure& failure) {
        slot.result = failure.Result();
        return;
    }
    try {
        decoder.ExpandLiterals(slot.output.get(), slot.input.get(), slot.header,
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
}

// Takes the entries the block set out of the table and puts -1 back. A block
// shorter than the table is walked by its own contexts; a longer one costs a
// pass over the table instead.
void SlotDecoder::CollectSetEntries(BlockSlot& slot) {
    int32_t* table = workspace.LzpTable();
    auto take = [&](uint32_t context) {
        if (table[context] < 0) return;
        slot.setContexts.push_back(uint16_t(context));
        slot.setPositions.push_back(table[context]);
        table[context] = -1;
    };
    const uint32_t size = slot.header.blockSize;
    if (size < kLzpTableEntries) {
        const uint8_t* out = slot.output.get();
        for (uint32_t q = 0; q < size; ++q) {
            take(q >= 2 ? uint32_t(out[q - 2]) << 8 | out[q - 1] : q == 1 ? out[0] : 0);
        }
    } else {
        for (uint32_t context = 0; context < kLzpTableEntries; ++context) take(context);
    }
}

void FinishInOrder(BlockSlot& slot, int32_t* sequentialTable, LzpSetEntries& set) {
    if (slot.kind != BlockSlot::Kind::Coded || !slot.result.Ok()) return;
    if (!slot.needsTable) {
        const size_t n = slot.setContexts.size();
        for (size_t i = 0; i < n; ++i) sequentialTable[slot.setContexts[i]] = slot.setPositions[i];
        set.Add(slot.setContexts.data(), n);
        return;
    }
    // The expansion as the sequential reader runs it, with the same models
    // and limits; the symbol models are not involved.
    DecoderWorkspace view{nullptr, nullptr, nullptr, sequentialTable, nullptr, 0};
    try {
        BlockDecoder(view, nullptr, nullptr)
            .ExpandLiterals(slot.output.get(), slot.input.get(), slot.header, slot.literals.data());
        set.AddBlock(slot.output.get(), slot.header.blockSize);
    } catch (const ReadFailure& failure) {
        slot.result = failure.Result();
        set.AddAll();
    }
    // Only a slot in flight holds literals: hostile archives do not keep a
    // mebibyte per slot.
    std::vector<uint8_t>().swap(slot.literals);
}

}  // namespace duv
