// A seekable stream over one member, through the random-access reader.
#include "capi/CapiArchive.h"

using namespace duv;
using namespace duv::capi;

extern "C" {

// The stream borrows the archive, which must outlive it. The reader is obtained first, so an
// archive without random access fails before a stream is made.
gca_error gca_stream_open(gca_archive* archive, size_t index, gca_stream** stream) {
    if (stream) *stream = nullptr;
    if (!archive || !stream || !archive->session || index >= archive->stored.size())
        return GCA_ERROR_INVALID_ARGUMENT;
    return Guard(&archive->message, [&] {
        RandomAccessReader* reader = archive->Reader();
        if (!reader) {
            archive->message = "the archive cannot be read at random";
            return GCA_ERROR_DAMAGED;
        }
        auto made = std::make_unique<gca_stream>();
        made->archive = archive;
        made->entry = int32_t(index);
        made->size = archive->session->Reader().GetEntryInfo(int32_t(index)).size;
        reader->Opened(made->entry);
        *stream = made.release();
        return GCA_OK;
    });
}

// A null buffer is allowed only with size 0. The position moves by the bytes delivered, so a short
// read continues where it stopped.
gca_error gca_stream_read(gca_stream* stream, void* buffer, size_t size, size_t* got) {
    if (got) *got = 0;
    if (!stream || (!buffer && size) || !got) return GCA_ERROR_INVALID_ARGUMENT;
    gca_archive* archive = stream->archive;
    return Guard(&archive->message, [&] {
        RandomAccessReader* reader = archive->Reader();
        if (!reader) return GCA_ERROR_DAMAGED;
        const uint64_t n =
            reader->Read(stream->entry, stream->position, buffer, size, &stream->cursor);
        stream->position += n;
        *got = size_t(n);
        return GCA_OK;
    });
}

// Whence 0, 1 and 2 count from the start, the position and the end. With size 100, offset -30 from
// the end gives 70, while -101 is refused and the position stays. Seeking past the end is allowed.
gca_error gca_stream_seek(gca_stream* stream, int64_t offset, int whence, uint64_t* position) {
    if (!stream) return GCA_ERROR_INVALID_ARGUMENT;
    int64_t base = 0;
    if (whence == 1)
        base = int64_t(stream->position);
    else if (whence == 2)
        base = int64_t(stream->size);
    else if (whence != 0)
        return GCA_ERROR_INVALID_ARGUMENT;
    // The upper bound is tested by subtraction, because forming a sum above INT64_MAX would itself
    // be undefined.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        return GCA_ERROR_INVALID_ARGUMENT;
    stream->position = uint64_t(base + offset);
    if (position) *position = stream->position;
    return GCA_OK;
}

// Null is accepted.
void gca_stream_close(gca_stream* stream) {
    delete stream;
}

}  // extern "C"
