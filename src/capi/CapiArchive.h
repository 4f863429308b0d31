#pragma once
// The handles behind include/gca/gca.h: an archive is one session of the
// library (src/session) and, once a member stream is opened, the random-
// access reader over it (block source, bounded cache, reader), the same as
// the mount's and the Python module's. No C++ exception leaves a gca_
// function: each catches at its boundary (Guard).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveBlockSource.h"
#include "archive/BlockCache.h"
#include "archive/RandomAccessReader.h"
#include "gca/gca.h"
#include "session/ArchiveSession.h"
#include "session/GivenPassphrase.h"
#include "stream/ByteSource.h"
#include "text/NameCodec.h"

namespace duv::capi {

// Makes *key from the caller's passphrase text (null: none).
gca_error MakeKey(const char* passphrase, gca_names names, GivenPassphrase* key,
                  std::string* message);

NameEncoding Encoding(gca_names names);

// The error of a failed open, from the reader's reason.
gca_error OpenError(ReadError error);

// Runs body, turning an exception into an error and *message.
gca_error Guard(std::string* message, const std::function<gca_error()>& body);

}  // namespace duv::capi

struct gca_archive {
    std::filesystem::path path;                    // empty: opened from a source
    std::shared_ptr<const duv::ByteSource> given;  // gca_open_fd, gca_open_io
    gca_names names = GCA_NAMES_CP932;
    duv::GivenPassphrase key;
    std::unique_ptr<duv::ArchiveSession> session;
    std::string message;

    // The entries' strings, made when the archive is opened.
    std::vector<std::string> stored, decoded;

    // Random access, made by the first stream.
    std::unique_ptr<duv::ArchiveBlockSource> blocks;
    std::unique_ptr<duv::BlockCache> cache;
    std::unique_ptr<duv::RandomAccessReader> reader;

    // Opens (or reopens after an edit) the session and lists the entries.
    gca_error Open();
    duv::RandomAccessReader* Reader();
    void DropReader();
};

struct gca_stream {
    gca_archive* archive = nullptr;
    int32_t entry = 0;
    uint64_t size = 0;
    uint64_t position = 0;
    duv::RandomAccessReader::Cursor cursor;
};
