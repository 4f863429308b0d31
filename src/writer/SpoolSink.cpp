/*
 * Passes writes on to a spool file and plays them back from the start on request. The count of
 * written bytes, raised only after a write succeeds, is what bounds CopyTo.
 */
#include "writer/SpoolSink.h"

#include <vector>

#include "writer/WriterError.h"

namespace duv {

SpoolSink::SpoolSink(const SafeFolder& folder, const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    shown.assign(text.begin(), text.end());
    OutputError error;
    if (!file->Create(folder, &error)) Fail(error);
}

void SpoolSink::Fail(const OutputError& error) const {
    throw WriterError("cannot write " + shown + ": " + error.text);
}

void SpoolSink::Write(const uint8_t* data, size_t count) {
    OutputError error;
    if (!file->Write(data, count, &error)) Fail(error);
    written += count;
}

void SpoolSink::CopyTo(ByteSink& sink) const {
    std::vector<uint8_t> piece(1 << 20);
    OutputError error;
    for (uint64_t at = 0; at < written;) {
        // The comparison is made in 64 bits before narrowing; 2.5 MiB goes out as pieces of 1, 1
        // and 0.5 MiB.
        const size_t want = written - at < piece.size() ? size_t(written - at) : piece.size();
        if (!file->ReadAt(at, piece.data(), want, &error)) Fail(error);
        sink.Write(piece.data(), want);
        at += want;
    }
}

}  // namespace duv
