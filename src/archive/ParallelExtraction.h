#pragma once
// GcaArchive::ExtractToBuffer on decoder threads: the same messages, the same
// bytes in the buffer, the same result and the same exceptions, with the
// member's blocks decoded by the extraction engine. The reader's LZP table is
// the engine's sequential table, so later sequential extractions go on from
// the state this one leaves. Members the engine gains nothing on
// (ExtractionEngine::Gains) and solid ones take the reader's own path.
#include <cstdint>

#include "archive/GcaArchive.h"

namespace duv {

int32_t ExtractToBufferParallel(GcaArchive& reader, int32_t index, void* buffer, unsigned threads);

}  // namespace duv
