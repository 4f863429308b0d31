/*
 * Writes output to an exclusively created temporary file and moves it to the target name on
 * Commit. Create opens the file and remembers both paths, Write appends through a buffered stream,
 * and Commit closes the stream before renaming. A non-empty temporary path means there is a file
 * on disk still to be renamed or removed; Discard, which the destructor also calls, acts on that.
 * Create may be called again on the same object, since it discards unfinished output first.
 */
#include "tool/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/Win32.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr size_t kFileBuffer = 1 << 18;
constexpr int kNameAttempts = 100;

std::string ErrorText(int code) {
    return std::generic_category().message(code);
}

// A fresh name such as ".gca-3f2a9c1d.part" in the target's folder.
fs::path TemporaryName(const fs::path& target, uint32_t salt) {
    // The salt is padded to eight hex digits, so 255 gives ".gca-000000ff.part", 18 characters and
    // well within the buffer. A target without a folder, such as "out.gca", has an empty parent
    // path, which leaves the bare name in the current folder.
    char text[32];
    std::snprintf(text, sizeof text, ".gca-%08x.part", static_cast<unsigned>(salt));
    return target.parent_path() / text;
}

// Exclusive creation fails with EEXIST when the name is taken, so another file is never opened or
// truncated; Create relies on that code to try the next name.
int OpenExclusive(const fs::path& path) {
#ifdef _WIN32
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

std::FILE* StreamOnDescriptor(int fd) {
#ifdef _WIN32
    return _fdopen(fd, "wb");
#else
    return fdopen(fd, "wb");
#endif
}

void CloseDescriptor(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}

// Renames from to to; without replace an existing to is kept and the result
// is EEXIST. The check and the rename are one step where the system allows.
int RenameInto(const fs::path& from, const fs::path& to, bool replace) {
#ifdef _WIN32
    DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return 0;
    DWORD code = GetLastError();
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? EEXIST : EIO;
#else
    if (replace) return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    // link refuses an existing name in the same step, which rename would silently replace. The
    // file then has two names until the temporary one is unlinked.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // No hard links on this file system: check, then rename.
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#endif
}

// Salts of temporary names, seeded once per process: an extraction creates
// one temporary file per member, and opening the random device for each costs
// more than writing a small member.
std::mt19937& NameGenerator() {
    static std::mt19937 generator = [] {
        std::random_device device;
        return std::mt19937(
            device() ^
            static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    }();
    return generator;
}

}  // namespace

AtomicFile::~AtomicFile() {
    Discard();
}

bool AtomicFile::Create(const fs::path& targetPath, std::string* error) {
    Discard();
    target = targetPath;
    std::mt19937& generator = NameGenerator();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path candidate = TemporaryName(target, generator());
        int fd = OpenExclusive(candidate);
        if (fd < 0) {
            // Only a taken name is worth another salt; other errors, such as a missing folder, end
            // the attempt at once.
            if (errno == EEXIST) continue;
            if (error) *error = ErrorText(errno);
            return false;
        }
        file = StreamOnDescriptor(fd);
        if (!file) {
            // The descriptor passes to the stream only when that call succeeds, so here it must be
            // closed by hand.
            CloseDescriptor(fd);
            std::error_code ec;
            fs::remove(candidate, ec);
            if (error) *error = "out of memory";
            return false;
        }
        std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);
        temporary = candidate;
        written = 0;
        return true;
    }
    if (error) *error = "no free temporary name";
    return false;
}

uint32_t AtomicFile::Read(void*, uint32_t) {
    return 0;
}

uint32_t AtomicFile::Write(const void* source, uint32_t count) {
    if (!file) return 0;
    size_t n = std::fwrite(source, 1, count, file);
    written += n;
    return static_cast<uint32_t>(n);
}

int32_t AtomicFile::Seek(uint64_t) {
    return 0;
}

bool AtomicFile::CloseFile() {
    if (!file) return true;
    // ferror remembers a failed write from earlier, even if this flush succeeds. fclose stands
    // first in the next line so that it runs whatever ok holds.
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    return ok;
}

bool AtomicFile::Commit(bool replace, std::string* error) {
    if (temporary.empty()) {
        if (error) *error = "no file to commit";
        return false;
    }
    if (!CloseFile()) {
        // Saved before Discard, whose own calls can change errno. A zero code becomes EIO so that
        // the message still names a failure.
        int code = errno;
        Discard();
        if (error) *error = ErrorText(code ? code : EIO);
        return false;
    }
    int code = RenameInto(temporary, target, replace);
    if (code != 0) {
        Discard();
        if (error) *error = code == EEXIST ? "file exists" : ErrorText(code);
        return false;
    }
    // Marks the file as handed over: Discard then has nothing to remove, and a second Commit
    // fails.
    temporary.clear();
    return true;
}

void AtomicFile::Discard() {
    CloseFile();
    if (!temporary.empty()) {
        std::error_code ec;
        fs::remove(temporary, ec);
        temporary.clear();
    }
}

}  // namespace duv
