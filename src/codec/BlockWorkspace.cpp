#include "codec/BlockWorkspace.h"

#include <algorithm>

namespace duv {
namespace {

// The smallest room made, so that blocks a little larger than the last do
// not each allocate again.
constexpr uint32_t kMinLiteralRoom = 0x1000;

}  // namespace

BlockWorkspace::BlockWorkspace() = default;

// The buffers are left uninitialised (each block writes what it reads) except
// the LZP table, whose entries must never point at bytes not yet written.
void BlockWorkspace::MakeRoom(uint32_t literals) {
    literals = std::min(literals, kMaxBwtLength);
    if (literals <= literalRoom && bwtBuffer != nullptr) return;
    // Twice the room at a time: a member of growing blocks allocates a few
    // times, not once per block.
    uint32_t room = std::max({literals, kMinLiteralRoom, std::min(2 * literalRoom, kMaxBwtLength)});
    room = std::min(room, kMaxBwtLength);
    static_assert(kTransformWords == kMaxBwtLength, "one vector word per literal");
    bwtBuffer.reset();
    literalBuffer.reset();
    transformVector.reset();
    literalRoom = 0;
    bwtBuffer.reset(new uint8_t[room]);
    literalBuffer.reset(new uint8_t[room]);
    transformVector.reset(new uint32_t[room]);
    literalRoom = room;
}

DecoderWorkspace BlockWorkspace::View(uint32_t literals) {
    MakeRoom(literals);
    return {bwtBuffer.get(), literalBuffer.get(), transformVector.get(),
            LzpTable(),      &Models(),           literalRoom};
}

BlockDecoder BlockWorkspace::DecoderFor(const BlockHeader& header, BlockProgressFn progress,
                                        void* context) {
    if (header.magic != kMagicFixedBlock && header.magic != kMagicParamBlock) {
        // Copied or passed over: the decoder touches no buffer.
        return BlockDecoder(DecoderWorkspace{nullptr, nullptr, nullptr, nullptr, nullptr, 0},
                            progress, context);
    }
    return BlockDecoder(View(header.bwtLength), progress, context);
}

void BlockWorkspace::ResetLzpTable() {
    // A table not made yet is made empty.
    if (lzpTable != nullptr) ClearLzpTable(lzpTable.get());
}

int32_t* BlockWorkspace::LzpTable() {
    if (lzpTable == nullptr) {
        std::unique_ptr<int32_t[]> table(new int32_t[kLzpTableBytes / sizeof(int32_t)]);
        ClearLzpTable(table.get());
        lzpTable = std::move(table);
    }
    return lzpTable.get();
}

DecoderModels& BlockWorkspace::Models() {
    if (models == nullptr) models.reset(new DecoderModels);
    return *models;
}

}  // namespace duv
