// Opening an archive, its entries, and closing it.
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "capi/CapiArchive.h"
#include "session/PassphraseKey.h"
#include "stream/ReadFailure.h"
#include "text/NativePath.h"
#include "text/Utf8.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace duv::capi {

// CP932 is also what any unknown value maps to, so the gca_open functions run ValidNames before a
// value gets here.
NameEncoding Encoding(gca_names names) {
    switch (names) {
        case GCA_NAMES_UTF8:
            return NameEncoding::Utf8;
        case GCA_NAMES_RAW:
            return NameEncoding::Raw;
        default:
            return NameEncoding::Cp932;
    }
}

// A null passphrase leaves the key as it was and still counts as success, so an archive can be
// opened without one. The passphrase is turned into bytes under the same encoding choice as the
// entry names, so the same text can give different keys under different names values.
gca_error MakeKey(const char* passphrase, gca_names names, GivenPassphrase* key,
                  std::string* message) {
    if (passphrase == nullptr) return GCA_OK;
    std::string text = passphrase;
    ByteString bytes;
    if (!PassphraseKeyBytes(text, Encoding(names), &bytes, message)) {
        Wipe(bytes);
        return GCA_ERROR_INVALID_ARGUMENT;
    }
    key->Set(bytes);
    return GCA_OK;
}

namespace {

// A C caller can pass any integer as the enum, and Encoding would quietly read a stray one as
// CP932.
bool ValidNames(gca_names names) {
    return names == GCA_NAMES_CP932 || names == GCA_NAMES_UTF8 || names == GCA_NAMES_RAW;
}

// The program's callbacks as a source of positioned reads: a seek and a
// read under one lock.
class IoByteSource : public ByteSource {
  public:
    // The callback table is copied, so the caller's gca_io may go away after the open, but its
    // functions and user pointer must stay usable as long as the archive reads.
    explicit IoByteSource(const gca_io& io) : io(io) {
        // Whence 2 seeks from the end, so the position returned is the archive's size. It is taken
        // once and bounds every later read.
        const int64_t end = io.seek(io.user, 0, 2);
        if (end < 0) throw ReadFailure(ReadError::Io, "the archive cannot be sought");
        size = uint64_t(end);
    }
    uint64_t Size() const override { return size; }
    size_t ReadAt(uint64_t offset, void* destination, size_t count) const override {
        // The callbacks share one file position. Without the lock another thread could seek
        // between this seek and its read, and the bytes would come from the wrong place.
        std::lock_guard<std::mutex> hold(lock);
        // Reading at or past the end yields 0 bytes, not an error. It also keeps the cast below in
        // range, since size came from a non-negative int64_t.
        if (offset >= size) return 0;
        if (io.seek(io.user, int64_t(offset), 0) != int64_t(offset))
            throw ReadFailure(ReadError::Io, "the archive cannot be sought");
        auto* out = static_cast<uint8_t*>(destination);
        size_t done = 0;
        // The callback may deliver less than asked. For count 100, reads of 60 and 40 return 100,
        // while 60 followed by 0 returns 60.
        while (done < count) {
            const int64_t got = io.read(io.user, out + done, count - done);
            if (got < 0) throw ReadFailure(ReadError::Io, "the archive cannot be read");
            if (got == 0) break;
            done += size_t(got);
        }
        return done;
    }

  private:
    gca_io io;
    uint64_t size = 0;
    mutable std::mutex lock;
};

#ifndef _WIN32
// Reads with pread, which takes its own offset and leaves the descriptor's position alone, so no
// lock is needed. The descriptor is borrowed: nothing here closes it.
class FdByteSource : public ByteSource {
  public:
    explicit FdByteSource(int fd) : fd(fd) {
        // Fails on a descriptor that cannot seek, such as a pipe. On success the caller's file
        // position is left at the end.
        const off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) throw ReadFailure(ReadError::Io, "the archive cannot be sought");
        size = uint64_t(end);
    }
    uint64_t Size() const override { return size; }
    size_t ReadAt(uint64_t offset, void* destination, size_t count) const override {
        auto* out = static_cast<uint8_t*>(destination);
        size_t done = 0;
        // Stopping at size saves a last empty read: with size 100, offset 90 and count 20, one
        // pread gives 10 bytes and the loop ends.
        while (done < count && offset + done < size) {
            const ssize_t got = pread(fd, out + done, count - done, off_t(offset + done));
            // A signal interrupted the call before any byte was read, so the same range is asked
            // for again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw ReadFailure(ReadError::Io, "the archive cannot be read");
            if (got == 0) break;
            done += size_t(got);
        }
        return done;
    }

  private:
    int fd;
    uint64_t size = 0;
};
#endif

// The common end of the three open functions. The handle passes to the caller only on success; on
// failure the unique_ptr destroys it and *archive stays the null its caller set.
gca_error OpenWith(std::unique_ptr<gca_archive> made, const char* passphrase, gca_names names,
                   gca_archive** archive) {
    // Names and key must be in place before Open, which decodes the entry names with one and
    // builds the session with the other.
    made->names = names;
    gca_error result = MakeKey(passphrase, names, &made->key, &made->message);
    if (result == GCA_OK) result = made->Open();
    if (result == GCA_OK) *archive = made.release();
    return result;
}

}  // namespace

}  // namespace duv::capi

using namespace duv;
using namespace duv::capi;

gca_error gca_archive::Open() {
    // The random-access objects are built from the session's source and snapshot, so they go
    // before the session is replaced.
    DropReader();
    stored.clear();
    decoded.clear();
    session.reset();
    // given is set for descriptors and callbacks; gca_open_path leaves it null and sets path
    // instead.
    session = given ? std::make_unique<ArchiveSession>(given, "the archive", key)
                    : std::make_unique<ArchiveSession>(path, key);
    if (!session->Open(true, &message)) {
        // The reader belongs to the session, so its error is fetched before the reset below.
        const ReadError why = session->Reader().GetOpenError();
        // When the reader reports no error of its own, the message text decides: one containing
        // "passphrase" means a passphrase is required, any other is an I/O error. Rewording that
        // message in the session would change the code returned here.
        const gca_error error =
            why == ReadError::None && message.find("passphrase") != std::string::npos
                ? GCA_ERROR_PASSPHRASE_REQUIRED
            : why == ReadError::None ? GCA_ERROR_IO
                                     : OpenError(why);
        // With no session, gca_count gives 0 and the entry functions refuse the handle.
        session.reset();
        return error;
    }
    const NameCodec codec(Encoding(names));
    const int32_t count = session->Count();
    stored.reserve(size_t(count));
    decoded.reserve(size_t(count));
    // Both vectors share the entry index: stored keeps the name's bytes as the archive has them,
    // decoded the UTF-8 form that gca_find searches.
    for (int32_t i = 0; i < count; ++i) {
        stored.push_back(session->Reader().GetEntryName(i));
        decoded.push_back(EncodeUtf8(codec.Decode(stored.back())));
    }
    message.clear();
    return GCA_OK;
}

// The reverse of the order in Reader: the reader was built over the other two, so it must go
// first.
void gca_archive::DropReader() {
    reader.reset();
    cache.reset();
    blocks.reset();
}

// Built on first use and kept until DropReader. Needs an open session; returns null when the
// sequential reader has no snapshot or source to share.
RandomAccessReader* gca_archive::Reader() {
    if (!reader) {
        GcaArchive& sequential = session->Reader();
        if (sequential.Snapshot() == nullptr || sequential.Source() == nullptr) return nullptr;
        blocks =
            std::make_unique<ArchiveBlockSource>(sequential.Source(), sequential.Snapshot(), 2);
        cache = std::make_unique<BlockCache>(64ull << 20);
        reader = std::make_unique<RandomAccessReader>(*blocks, *cache);
    }
    return reader.get();
}

extern "C" {

// The result is nulled before the other arguments are checked, so a refused call never leaves an
// old pointer behind. Guard gets null because no handle exists yet to hold a message.
gca_error gca_open_path(const char* path, const char* passphrase, gca_names names,
                        gca_archive** archive) {
    if (archive) *archive = nullptr;
    if (!path || !archive || !ValidNames(names)) return GCA_ERROR_INVALID_ARGUMENT;
    return Guard(nullptr, [&] {
        auto made = std::make_unique<gca_archive>();
        made->path = PathFromArgument(path);
        return OpenWith(std::move(made), passphrase, names, archive);
    });
}

gca_error gca_open_fd(int fd, const char* passphrase, gca_names names, gca_archive** archive) {
    if (archive) *archive = nullptr;
    if (fd < 0 || !archive || !ValidNames(names)) return GCA_ERROR_INVALID_ARGUMENT;
#ifdef _WIN32
    (void)passphrase;
    return GCA_ERROR_UNSUPPORTED;
#else
    return Guard(nullptr, [&] {
        auto made = std::make_unique<gca_archive>();
        made->given = std::make_shared<FdByteSource>(fd);
        return OpenWith(std::move(made), passphrase, names, archive);
    });
#endif
}

gca_error gca_open_io(const gca_io* io, const char* passphrase, gca_names names,
                      gca_archive** archive) {
    if (archive) *archive = nullptr;
    if (!io || !io->read || !io->seek || !archive || !ValidNames(names))
        return GCA_ERROR_INVALID_ARGUMENT;
    return Guard(nullptr, [&] {
        auto made = std::make_unique<gca_archive>();
        made->given = std::make_shared<IoByteSource>(*io);
        return OpenWith(std::move(made), passphrase, names, archive);
    });
}

// Null is accepted. Streams keep a pointer to their archive and must not be read after this.
void gca_close(gca_archive* archive) {
    delete archive;
}

const char* gca_message(const gca_archive* archive) {
    return archive ? archive->message.c_str() : "";
}

size_t gca_count(const gca_archive* archive) {
    return archive && archive->session ? archive->stored.size() : 0;
}

// The name pointers refer to the handle's own strings and last until gca_close or another Open.
// The stored name comes with its size and should be read by it; the decoded one ends in a zero.
gca_error gca_entry_at(gca_archive* archive, size_t index, gca_entry* entry) {
    if (!archive || !entry || !archive->session || index >= archive->stored.size())
        return GCA_ERROR_INVALID_ARGUMENT;
    GcaArchive& reader = archive->session->Reader();
    const EntryInfo info = reader.GetEntryInfo(int32_t(index));
    entry->stored_name = archive->stored[index].data();
    entry->stored_name_size = archive->stored[index].size();
    entry->name = archive->decoded[index].c_str();
    entry->size = info.size;
    entry->packed_size = info.packedSize;
    entry->crc32 = info.crc;
    // Asked of the archive as a whole, so every entry reports the same value.
    entry->encrypted = reader.IsEncrypted() != 0;
    return GCA_OK;
}

// Compares whole UTF-8 names byte for byte, in archive order. Of duplicates the first wins: for a,
// b, a the name a gives 0, and the last is reached only by index.
gca_error gca_find(gca_archive* archive, const char* name, size_t* index) {
    if (!archive || !name || !index || !archive->session) return GCA_ERROR_INVALID_ARGUMENT;
    const auto at = std::find(archive->decoded.begin(), archive->decoded.end(), name);
    if (at == archive->decoded.end()) return GCA_ERROR_NOT_FOUND;
    *index = size_t(at - archive->decoded.begin());
    return GCA_OK;
}

}  // extern "C"
