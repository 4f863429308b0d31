/*
 * Builds output in a scratch file beside its destination and swaps it in by a rename. Write
 * appends and counts bytes in written; Patch and CopyTo move the file position and return it to
 * the end, so appending can continue after either. Commit closes the file before renaming it, and
 * the destructor deletes it if no commit succeeded.
 */
#include "writer/TemporaryFile.h"

#include <cerrno>
#include <cstring>

#include "writer/WriterError.h"
#ifdef _WIN32
#include "platform/Win32.h"
#endif

namespace duv {

namespace {

// 64-bit positioning: the archive may grow past 2 GiB on 32-bit systems too.
bool SeekFile(std::FILE* file, int64_t offset, int whence) {
#ifdef _WIN32
    return fseeko64(file, offset, whence) == 0;
#else
    return fseeko(file, off_t(offset), whence) == 0;
#endif
}

bool Exists(const std::string& path) {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe) std::fclose(probe);
    return probe != nullptr;
}

// One rename that replaces an existing file.
bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& finalPath, const std::string& tag) {
    // With tag ".x" and final path "a.bin", tries a.bin.x0.tmp, then a.bin.x1.tmp if the first
    // exists. A failed creation throws at once instead of trying the next number.
    for (int n = 0; n < 10000 && !file; ++n) {
        std::string candidate = finalPath + tag + std::to_string(n) + ".tmp";
        if (Exists(candidate)) continue;
        file = std::fopen(candidate.c_str(), "w+b");
        if (!file) throw WriterError(Describe("cannot create", candidate));
        path = std::move(candidate);
    }
    if (!file) throw WriterError("no free temporary name beside " + finalPath);
}

TemporaryFile::~TemporaryFile() {
    Close();
    if (!committed && !path.empty()) std::remove(path.c_str());
}

void TemporaryFile::Close() {
    if (file) std::fclose(file);
    file = nullptr;
}

void TemporaryFile::Write(const uint8_t* data, size_t count) {
    if (!file) throw WriterError("cannot write " + path + ": already finished");
    if (count != 0 && std::fwrite(data, 1, count, file) != count) {
        throw WriterError(Describe("cannot write", path));
    }
    // CopyTo reads back exactly this many bytes; Patch leaves the count alone because it
    // overwrites.
    written += count;
}

void TemporaryFile::Patch(long offset, const std::vector<uint8_t>& bytes) {
    if (!SeekFile(file, offset, SEEK_SET) ||
        std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        !SeekFile(file, 0, SEEK_END)) {
        throw WriterError(Describe("cannot write", path));
    }
}

void TemporaryFile::CopyTo(ByteSink& sink) {
    // C requires a flush or a seek between writing and reading the same stream.
    if (std::fflush(file) != 0 || !SeekFile(file, 0, SEEK_SET)) {
        throw WriterError(Describe("cannot read back", path));
    }
    std::vector<uint8_t> piece(1 << 20);
    uint64_t left = written;
    while (left != 0) {
        // 2.5 MiB is copied as 1 MiB, 1 MiB and 0.5 MiB.
        const size_t want = left < piece.size() ? size_t(left) : piece.size();
        if (std::fread(piece.data(), 1, want, file) != want) {
            throw WriterError(Describe("cannot read back", path));
        }
        sink.Write(piece.data(), want);
        left -= want;
    }
    if (!SeekFile(file, 0, SEEK_END)) throw WriterError(Describe("cannot read back", path));
}

void TemporaryFile::Finish() {
    if (!file) return;
    const bool flushed = std::fflush(file) == 0;
    // Runs even after a failed flush, so the handle is released; clearing file before the throw
    // keeps the destructor from closing it twice.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed) throw WriterError(Describe("cannot write", path));
}

void TemporaryFile::Commit(const std::string& finalPath) {
    Finish();
    if (!ReplaceFile(path, finalPath)) {
        throw WriterError("cannot rename " + path + " to " + finalPath);
    }
    // Set only after the rename, so a failed one leaves the temporary file for the destructor to
    // remove.
    committed = true;
}

}  // namespace duv
