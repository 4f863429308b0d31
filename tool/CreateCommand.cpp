// gca create: an archive of files and folders.
//
// Each path is stored as given (relative to -C when given), folders with
// everything below them; the members are sorted by the byte order of their
// stored names, so the same files always give the same archive. Names are
// encoded for the archive (by default UTF-8 file names to Shift-JIS, '/' to
// '\'); a file whose name has no form in that encoding stops the creation.
//
// Inside folders a link to a file is stored under the link's own name with
// the bytes of the file it points to; a link to a folder is followed, unless
// that folder is one the walk is already in (a loop), which is skipped with a
// warning, as are dangling links and things that are neither files nor
// folders (FIFOs, devices, sockets). A file that changes while it is read is
// stored as far as its size went, with a warning and exit status 1.
//
// The archive is written under a temporary name and renamed into place. A
// file that stands under the archive's name is replaced only when it is a
// GCA archive and --overwrite was given; anything else there is kept.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "output/SystemPath.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/Interrupt.h"
#include "tool/NativePath.h"
#include "tool/PassphraseSource.h"
#include "tool/ProgressBar.h"
#include "tool/Terminal.h"
#include "tool/TextEscape.h"
#include "writer/GcaWriter.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

struct Input {
    ByteString stored;
    fs::path file;
};

class Collector {
  public:
    Collector(const CreateOptions& options, const fs::path& archive)
        : codec(options.common.names), archive(archive) {
        if (!options.baseFolder.empty()) base = PathFromArgument(options.baseFolder);
    }

    bool Add(const std::string& argument);
    std::vector<Input>& Inputs() { return inputs; }
    // Paths named on the command line that could not be stored.
    int Skipped() const { return skipped; }

  private:
    bool AddFile(const std::vector<CodePoints>& components, const fs::path& file);
    bool Walk(const fs::path& folder, const std::vector<CodePoints>& prefix,
              std::vector<fs::path>& ancestors);
    bool Problem(const fs::path& file, const std::string& text) {
        PrintError(ShowPath(file), text);
        return false;
    }
    void Warn(const fs::path& file, const std::string& text) { PrintError(ShowPath(file), text); }

    NameCodec codec;
    fs::path base;
    fs::path archive;
    std::vector<Input> inputs;
    bool warnedRoot = false;
    int skipped = 0;
};

bool Collector::AddFile(const std::vector<CodePoints>& components, const fs::path& file) {
    std::error_code ec;
    if (fs::equivalent(file, archive, ec)) return true;  // never the archive being written
    Input input;
    std::string error;
    if (!codec.Encode(components, &input.stored, &error))
        return Problem(file, "name cannot be stored: " + error);
    input.file = file;
    inputs.push_back(std::move(input));
    return true;
}

// Every entry of folder, by its own name below prefix. ancestors holds the
// folders from the argument down to this one, so that a link back to one of
// them is seen (fs::equivalent compares device and inode, or the volume and
// file index on Windows).
bool Collector::Walk(const fs::path& folder, const std::vector<CodePoints>& prefix,
                     std::vector<fs::path>& ancestors) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) return Problem(folder, ec.message());
    for (const fs::path& entry : entries) {
        std::vector<CodePoints> components = prefix;
        components.push_back(FileNameText(entry.filename()));
        const fs::file_status own = fs::symlink_status(entry, ec);
        const bool link = fs::is_symlink(own);
        const fs::file_status status = link ? fs::status(entry, ec) : own;
        if (ec && link) {
            Warn(entry, "skipped: a link to nothing");
            continue;
        }
        if (ec) return Problem(entry, ec.message());
        if (fs::is_regular_file(status)) {
            if (!AddFile(components, entry)) return false;
        } else if (fs::is_directory(status)) {
            bool loop = false;
            for (const fs::path& above : ancestors) loop = loop || fs::equivalent(entry, above, ec);
            if (loop) {
                Warn(entry, "skipped: a link to a folder it is in (a loop)");
                continue;
            }
            ancestors.push_back(entry);
            const bool ok = Walk(entry, components, ancestors);
            ancestors.pop_back();
            if (!ok) return false;
        } else {
            Warn(entry, "skipped: not a regular file");
        }
    }
    return true;
}

bool Collector::Add(const std::string& argument) {
    fs::path given = PathFromArgument(argument);
    fs::path file = base.empty() ? given : base / given;
    // The stored name: the path as given, without its root and "." parts.
    std::vector<CodePoints> prefix;
    if (given.has_root_path() && !warnedRoot) {
        PrintError("leading '/' and drive letters are left out of member names");
        warnedRoot = true;
    }
    for (const fs::path& part : given.relative_path()) {
        CodePoints text = FileNameText(part);
        if (text.empty() || text == U".") continue;
        if (text == U"..") return Problem(given, "a path with '..' cannot be stored");
        prefix.push_back(text);
    }

    std::error_code ec;
    fs::file_status status = fs::status(file, ec);
    if (fs::is_regular_file(status)) {
        if (prefix.empty()) return Problem(given, "no name to store");
        return AddFile(prefix, file);
    }
    if (!fs::is_directory(status)) {
        if (ec) return Problem(file, ec.message());
        // A FIFO, device or socket has no bytes of its own to store.
        Warn(file, "skipped: not a regular file");
        ++skipped;
        return true;
    }
    std::vector<fs::path> ancestors{file};
    return Walk(file, prefix, ancestors);
}

// What stands under the archive's name decides whether it may be replaced:
// nothing (the archive is only put there while the name stays free), a GCA
// archive (with --overwrite), anything else never.
bool MayWriteArchive(const fs::path& archive, bool overwrite, bool* replace) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(archive, ec);
    const std::string shown = ShowPath(archive);
    *replace = false;
    if (status.type() == fs::file_type::not_found) return true;
    if (ec) {
        PrintError(shown, ec.message());
        return false;
    }
    if (fs::is_symlink(status)) {
        PrintError(shown, "is a symbolic link; not replaced");
        return false;
    }
    if (!fs::is_regular_file(status)) {
        PrintError(shown, "exists and is not a file; not replaced");
        return false;
    }
    char magic[4] = {};
    std::FILE* file = std::fopen(LibraryPath(archive).c_str(), "rb");
    const bool read = file && std::fread(magic, 1, 4, file) == 4;
    if (file) std::fclose(file);
    const bool isArchive = read && std::memcmp(magic, "GCA", 3) == 0 &&
                           std::strchr("013X", magic[3]) != nullptr && magic[3] != 0;
    if (!isArchive) {
        PrintError(shown, "exists and is not a GCA archive; not replaced");
        return false;
    }
    if (!overwrite) {
        PrintError(shown, "exists (use --overwrite to replace it)");
        return false;
    }
    *replace = true;
    return true;
}

bool ParseFormat(const CreateOptions& options, WriterOptions* writer) {
    if (options.format == "gca0") {
        writer->variant = options.solid ? ArchiveVariant::Gca1 : ArchiveVariant::Gca0;
    } else if (options.format == "gca3") {
        writer->variant = ArchiveVariant::Gca3;
        writer->solid = options.solid;
    } else {
        PrintError("unknown format '" + EscapeForTerminal(DecodeUtf8(options.format)) +
                   "' (gca0 or gca3)");
        return false;
    }
    // A "GCA3" archive's data start right after the first 16 bytes, so its
    // header always stands behind them, reached through a forwarding header.
    writer->forward = options.forward || writer->variant == ArchiveVariant::Gca3;
    writer->compressData = !options.store;
    writer->compressHeader = !options.store;
    writer->encryptData = options.encrypt;
    writer->encipherHeader = options.encrypt;
    if (options.blockSize) writer->blockSize = options.blockSize;
    return true;
}

}  // namespace

int RunCreate(const CreateOptions& options) {
    const fs::path archive = PathFromArgument(options.archive);
    const std::string shown = ShowPath(archive);
    WriterOptions writerOptions;
    if (!ParseFormat(options, &writerOptions)) return kExitUsage;
    if (!MayWriteArchive(archive, options.overwrite, &writerOptions.replaceExisting))
        return kExitUsage;
    Interrupt::Install();

    Collector collector(options, archive);
    for (const std::string& path : options.paths)
        if (!collector.Add(path)) return kExitUsage;
    std::vector<Input>& inputs = collector.Inputs();
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.stored < b.stored; });
    NameCodec codec(options.common.names);
    for (size_t i = 1; i < inputs.size(); ++i) {
        if (inputs[i].stored == inputs[i - 1].stored) {
            PrintError(shown, EscapeForTerminal(codec.Decode(inputs[i].stored)),
                       "two files would be stored under this name");
            return kExitUsage;
        }
    }

    if (options.encrypt) {
        PassphraseSource passphrases(options.common.passphraseFile);
        std::string error;
        if (!passphrases.Obtain(shown, true, &writerOptions.passphrase, &error)) {
            PrintError(shown, error);
            return kExitUsage;
        }
    }

    std::vector<WriterMember> members(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        members[i].name = inputs[i].stored;
        members[i].sourcePath = LibraryPath(inputs[i].file);
    }
    ProgressBar bar(!options.common.quiet && IsTerminal(stderr));
    SetActiveProgressBar(&bar);
    writerOptions.progress = [&bar](uint64_t done, uint64_t total) { bar.Update(done, total); };
    int changed = 0;
    writerOptions.warning = [&changed](const std::string& path, const std::string& text) {
        ++changed;
        PrintError(ShowPath(PathFromSystemBytes(path)), text);
    };

    std::string error;
    bool ok = false;
    try {
        GcaWriter writer(writerOptions);
        ok = writer.Write(LibraryPath(archive), members, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    Wipe(writerOptions.passphrase);
    bar.Clear();
    SetActiveProgressBar(nullptr);
    if (Interrupt::Requested()) {
        PrintError(shown, "interrupted; no archive written");
        return Interrupt::ExitStatus();
    }
    if (!ok) {
        PrintError(shown, "cannot create the archive: " + EscapeForTerminal(DecodeUtf8(error)));
        return kExitUsage;
    }
    if (options.common.verbose) {
        for (const Input& input : inputs)
            std::printf("%s\n", EscapeForTerminal(codec.Decode(input.stored)).c_str());
    }
    if (!options.common.quiet) std::printf("%s: %zu members\n", shown.c_str(), inputs.size());
    return changed || collector.Skipped() ? kExitMemberFailed : kExitOk;
}

}  // namespace duv
