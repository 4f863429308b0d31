#include "archive/ParallelExtraction.h"

#include "archive/ArchiveFormat.h"
#include "archive/BufferSink.h"
#include "archive/ExtractionEngine.h"
#include "codec/BlockFormat.h"
#include "stream/ReadFailure.h"

namespace duv {

int32_t ExtractToBufferParallel(GcaArchive& reader, int32_t index, void* buffer, unsigned threads) {
    if (reader.IsHeaderRead() == 0 && reader.OpenArchive() == 0) return 0;
    const int32_t count = reader.GetEntryCount();
    if (index < 0 || index >= count) return 0;
    const EntryInfo entry = reader.GetEntryInfo(index);
    // A solid member takes the reader's path, which asks the host whether to
    // build the block index (the host refuses); so does a member of 4 GiB or
    // more, which no buffer holds.
    const bool threaded = reader.IsSolid() == 0 && (entry.size >> 32) == 0 &&
                          reader.AreBuffersReady() != 0 &&
                          ExtractionEngine::Gains(*reader.Snapshot(), {uint32_t(index)}, threads);
    if (!threaded) return reader.ExtractToBuffer(index, buffer);
    const ByteString name = reader.GetEntryName(index);
    reader.ReportMessage(kMsgExtractBegin, name);
    ExtractionEngine engine(reader.Source(), reader.Snapshot());
    BufferSink sink(static_cast<uint8_t*>(buffer));
    EngineOptions options;
    options.threads = threads;
    options.lzpTable = reader.LzpTable();
    const ReadResult run = engine.Run({uint32_t(index)}, sink, options);
    const ReadResult& outcome = run.Ok() ? sink.outcome : run;
    if (outcome.error == ReadError::MemberCrc) {
        reader.ReportMessage(kMsgMemberCrc, name);
    } else if (!outcome.Ok()) {
        throw ReadFailure(outcome.error, outcome.message);
    }
    reader.ReportMessage(kMsgExtractEnd, name);
    return 1;
}

}  // namespace duv
