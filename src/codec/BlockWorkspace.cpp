#include "codec/BlockWorkspace.h"

#include "codec/BlockFormat.h"

namespace duv {

// The buffers are left uninitialised (each block writes what it reads) except
// the LZP table, whose entries must never point at bytes not yet written.
BlockWorkspace::BlockWorkspace()
    : bwtBuffer(new uint8_t[kMaxBwtLength]),
      literalBuffer(new uint8_t[kMaxBwtLength]),
      transformVector(new uint32_t[kTransformWords]),
      lzpTable(new int32_t[kLzpTableBytes / sizeof(int32_t)]),
      models(new DecoderModels) {
    ResetLzpTable();
}

DecoderWorkspace BlockWorkspace::View() {
    return {bwtBuffer.get(), literalBuffer.get(), transformVector.get(), lzpTable.get(),
            models.get()};
}

}  // namespace duv
