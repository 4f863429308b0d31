// gca create: an archive of files and folders.
//
// Each path is stored as given (relative to -C when given), folders with
// everything below them; the members are sorted by the byte order of their
// stored names, so the same files always give the same archive. Names are
// encoded for the archive (by default UTF-8 file names to Shift-JIS, '/' to
// '\'); a file whose name has no form in that encoding stops the creation.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/NativePath.h"
#include "tool/PassphraseSource.h"
#include "tool/ProgressBar.h"
#include "tool/Terminal.h"
#include "tool/TextEscape.h"
#include "writer/CompressionLevel.h"
#include "writer/GcaWriter.h"
#include "writer/WorkerThreads.h"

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

  private:
    bool AddFile(const std::vector<CodePoints>& components, const fs::path& file);
    bool Problem(const fs::path& file, const std::string& text) {
        PrintError(ShowPath(file), text);
        return false;
    }

    NameCodec codec;
    fs::path base;
    fs::path archive;
    std::vector<Input> inputs;
    bool warnedRoot = false;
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
    if (!fs::is_directory(status)) return Problem(file, ec ? ec.message() : "not a file or folder");

    fs::recursive_directory_iterator walk(file, fs::directory_options::none, ec);
    if (ec) return Problem(file, ec.message());
    for (fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
        if (ec) return Problem(file, ec.message());
        if (walk->is_directory(ec)) continue;
        if (!walk->is_regular_file(ec)) {
            PrintError(ShowPath(walk->path()), "skipped: not a regular file");
            continue;
        }
        std::vector<CodePoints> components = prefix;
        for (const fs::path& part : fs::relative(walk->path(), file, ec))
            components.push_back(FileNameText(part));
        if (!AddFile(components, walk->path())) return false;
    }
    if (ec) return Problem(file, ec.message());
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
    ApplyCompressionLevel(options.level, *writer);
    const bool store = options.store || options.level == kStoreLevel;
    writer->compressData = !store;
    writer->compressHeader = !store;
    writer->threads = options.threads ? options.threads : WorkerThreads::Available();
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
    if (!ok) {
        PrintError(shown, "cannot create the archive: " + EscapeForTerminal(DecodeUtf8(error)));
        return kExitUsage;
    }
    if (options.common.verbose) {
        for (const Input& input : inputs)
            std::printf("%s\n", EscapeForTerminal(codec.Decode(input.stored)).c_str());
    }
    if (!options.common.quiet) std::printf("%s: %zu members\n", shown.c_str(), inputs.size());
    return kExitOk;
}

}  // namespace duv
