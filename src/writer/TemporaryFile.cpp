/*
 * Turns each failure that the atomic file reports through an OutputError into a WriterError naming
 * the final path, so callers check no results.
 */
#include "writer/TemporaryFile.h"

#include <cerrno>

#include "writer/WriterError.h"

namespace duv {

namespace {

std::string Shown(const std::filesystem::path& path) {
    // u8string gives UTF-8 on every platform, but as char8_t, so the bytes are copied into a plain
    // string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

TemporaryFile::TemporaryFile(const SafeFolder& folder, const NativeName& finalName) {
    OutputError error;
    if (!file.Create(folder, finalName, &error)) Fail(error);
}

void TemporaryFile::Fail(const OutputError& error) const {
    throw WriterError("cannot write " + Shown(file.FinalPath()) + ": " + error.text);
}

void TemporaryFile::Write(const uint8_t* data, size_t count) {
    OutputError error;
    if (!file.Write(data, count, &error)) Fail(error);
    // Reached only on success, since Fail throws: a failed call adds nothing to the count.
    written += count;
}

void TemporaryFile::Patch(uint64_t offset, const std::vector<uint8_t>& bytes) {
    OutputError error;
    if (!file.WriteAt(offset, bytes.data(), bytes.size(), &error)) Fail(error);
}

void TemporaryFile::Finish() {
    OutputError error;
    if (!file.Finish(&error)) Fail(error);
}

void TemporaryFile::Commit(bool replace) {
    OutputError error;
    if (file.Commit(replace, &error)) return;
    // EEXIST means the final name is taken, which gets its own message instead of the generic one.
    if (error.code == EEXIST) {
        throw WriterError(Shown(file.FinalPath()) +
                          " appeared while the archive was written; kept");
    }
    Fail(error);
}

}  // namespace duv
