// gca create: an archive of files and folders.
//
// Each path is stored as given (relative to -C when given), folders with
// everything below them; the members are sorted by the byte order of their
// stored names, so the same files always give the same archive. Names are
// encoded for the archive (by default UTF-8 file names to Shift-JIS, '/' to
// '\').
//
// A file that cannot be stored (its name has no form in the encoding, it
// cannot be read, it would share its stored name with another file) is
// reported with its path and the reason and left out; the rest are stored and
// the exit status is 1. What makes the whole archive impossible (a format
// option, the passphrase, a member too large for the format) stops before
// anything is encoded, with status 2.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/NativePath.h"
#include "tool/PassphraseSource.h"
#include "tool/ProgressBar.h"
#include "tool/Terminal.h"
#include "tool/TextEscape.h"
#include "writer/GcaWriter.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMaxGca0MemberSize = 0xFFFFFFFFull;

#ifdef _WIN32
constexpr bool kWindowsSeparatorInNames = true;
#else
constexpr bool kWindowsSeparatorInNames = false;
#endif

struct Input {
    ByteString stored;
    fs::path file;  // empty: the bytes in data (standard input)
    std::vector<uint8_t> data;
};

class Collector {
  public:
    Collector(const CreateOptions& options, const fs::path& archive)
        : options(options), codec(options.common.names), archive(archive) {
        if (!options.baseFolder.empty()) base = PathFromArgument(options.baseFolder);
    }

    void Add(const std::string& argument);
    bool AddStandardInput(const std::string& name);
    // Sorts the inputs and leaves out all but the first of a stored name.
    void Finish();

    std::vector<Input>& Inputs() { return inputs; }
    int Skipped() const { return skipped; }

  private:
    void Walk(const std::vector<CodePoints>& prefix, const fs::path& folder);
    void AddFile(const std::vector<CodePoints>& components, const fs::path& file);
    void Skip(const fs::path& file, const std::string& text) {
        ++skipped;
        PrintError(ShowPath(file), text);
    }

    const CreateOptions& options;
    NameCodec codec;
    fs::path base;
    fs::path archive;
    std::vector<Input> inputs;
    int skipped = 0;
    bool warnedRoot = false;
};

void Collector::AddFile(const std::vector<CodePoints>& components, const fs::path& file) {
    std::error_code ec;
    if (fs::equivalent(file, archive, ec)) return;  // never the archive being written
    Input input;
    std::string error;
    if (!codec.Encode(components, &input.stored, &error)) {
        std::string hint;
        if (options.common.names == NameEncoding::Cp932)
            hint = " (--names utf-8 stores names as UTF-8)";
        return Skip(file, "name cannot be stored: " + error + hint);
    }
    if (std::FILE* probe = OpenFileForReading(file)) {
        std::fclose(probe);
    } else {
        return Skip(file, std::string("cannot read: ") + std::strerror(errno));
    }
    input.file = file;
    inputs.push_back(std::move(input));
}

// Folders are walked one level at a time, so that a subfolder that cannot be
// read is reported by its own path and the rest of the tree is still stored.
// Links to folders are not followed (a link may lead back up the tree).
void Collector::Walk(const std::vector<CodePoints>& prefix, const fs::path& folder) {
    std::vector<FolderEntry> entries;
    std::string error;
    if (!ListFolder(folder, &entries, &error))
        return Skip(folder, "cannot read the folder: " + error);
    if (entries.empty()) {
        PrintError(ShowPath(folder),
                   "empty folder, not stored (an archive holds files only, no folder entries)");
        return;
    }
    for (const FolderEntry& entry : entries) {
        std::vector<CodePoints> components = prefix;
        components.push_back(FileNameText(entry.path.filename()));
        if (entry.folder) {
            if (!entry.link) Walk(components, entry.path);
        } else if (entry.regular) {
            AddFile(components, entry.path);
        } else {
            PrintError(ShowPath(entry.path), "skipped: not a regular file");
        }
    }
}

void Collector::Add(const std::string& argument) {
    fs::path given = PathFromArgument(argument);
    fs::path file = FileSystemPath(base.empty() ? given : base / given);
    // The stored name: the path as given, without its root and "." parts.
    std::vector<CodePoints> prefix;
    if (given.has_root_path() && !warnedRoot) {
        PrintError("leading '/' and drive letters are left out of member names");
        warnedRoot = true;
    }
    for (const fs::path& part : given.relative_path()) {
        CodePoints text = FileNameText(part);
        if (text.empty() || text == U".") continue;
        if (text == U"..")
            return Skip(given,
                        "a path with '..' cannot be stored as a member name (-C FOLDER takes the "
                        "paths relative to FOLDER)");
        prefix.push_back(text);
    }

    std::error_code ec;
    fs::file_status status = fs::status(file, ec);
    if (fs::is_regular_file(status)) {
        if (prefix.empty()) return Skip(given, "no name to store");
        return AddFile(prefix, file);
    }
    if (!fs::is_directory(status)) return Skip(file, ec ? ec.message() : "not a file or folder");
    Walk(prefix, file);
}

bool Collector::AddStandardInput(const std::string& name) {
    Input input;
    std::vector<CodePoints> components;
    CodePoints text = DecodeUtf8(name);
    CodePoints part;
    for (char32_t c : text) {
        if (c == '/' || (kWindowsSeparatorInNames && c == '\\')) {
            if (!part.empty()) components.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) components.push_back(part);
    std::string error;
    for (const CodePoints& c : components) {
        if (c == U"..") error = "a '..' part";
    }
    if (components.empty()) error = "it is empty";
    if (error.empty()) codec.Encode(components, &input.stored, &error);
    if (!error.empty()) {
        PrintError("--name " + EscapeForTerminal(text) + ": cannot be stored: " + error);
        return false;
    }
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
        input.data.insert(input.data.end(), buffer, buffer + got);
    if (std::ferror(stdin)) {
        PrintError(std::string("cannot read standard input: ") + std::strerror(errno));
        return false;
    }
    inputs.push_back(std::move(input));
    return true;
}

void Collector::Finish() {
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const Input& a, const Input& b) { return a.stored < b.stored; });
    std::vector<Input> unique;
    for (Input& input : inputs) {
        if (!unique.empty() && unique.back().stored == input.stored) {
            std::error_code ec;
            // The same file reached twice ("dir dir/f") is stored once.
            if (!input.file.empty() && fs::equivalent(input.file, unique.back().file, ec)) continue;
            Skip(input.file.empty() ? fs::path("-") : input.file,
                 "left out: " +
                     ShowPath(unique.back().file.empty() ? fs::path("-") : unique.back().file) +
                     " is stored under the same name, " +
                     EscapeForTerminal(codec.Decode(input.stored)));
            continue;
        }
        unique.push_back(std::move(input));
    }
    inputs = std::move(unique);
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

// The format's limits, checked before anything is encoded.
bool CheckLimits(const WriterOptions& writer, const std::vector<Input>& inputs) {
    if (writer.variant != ArchiveVariant::Gca3) {
        for (const Input& input : inputs) {
            std::error_code ec;
            const uint64_t size =
                input.file.empty() ? input.data.size() : fs::file_size(input.file, ec);
            if (!ec && size > kMaxGca0MemberSize) {
                PrintError(ShowPath(input.file.empty() ? fs::path("-") : input.file),
                           "4 GiB or more, more than a GCA0 or GCA1 archive can hold "
                           "(--format gca3 holds it)");
                return false;
            }
        }
    }
    if (writer.encipherHeader && writer.encryptData && writer.variant != ArchiveVariant::Gca1 &&
        !writer.solid) {
        for (const Input& input : inputs) {
            if (input.stored != kHeaderKeySuffix) continue;
            PrintError(ShowPath(input.file.empty() ? fs::path("-") : input.file),
                       std::string("a member named \"") + kHeaderKeySuffix +
                           "\" cannot be stored enciphered: the format would key it exactly "
                           "like the header (--solid keys members otherwise)");
            return false;
        }
    }
    return true;
}

// Writer messages name its temporary files ("a.gca.part0.tmp"): the user
// knows only the archive.
std::string WithoutTemporaryNames(std::string text, const std::string& archive) {
    for (const char* tag : {".part", ".data"}) {
        const std::string start = archive + tag;
        for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
            size_t end = at + start.size();
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            if (text.compare(end, 4, ".tmp") == 0) end += 4;
            text.replace(at, end - at, archive);
            at += archive.size();
        }
    }
    return text;
}

bool ObtainPassphrase(const CreateOptions& options, const std::string& shown,
                      ByteString* passphrase) {
    PassphraseSource passphrases(options.common.passphraseFile, options.common.names);
    std::string error;
    if (!passphrases.Obtain(shown, true, passphrase, &error)) {
        PrintError(shown, error);
        return false;
    }
    if (passphrase->empty()) {
        PrintError(shown,
                   "the passphrase is empty: an empty passphrase means the format's default "
                   "key, which is published, so the archive would not be protected at all");
        return false;
    }
    return true;
}

}  // namespace

int RunCreate(const CreateOptions& options) {
    const fs::path archive = PathFromArgument(options.archive);
    const std::string shown = ShowPath(archive);
    WriterOptions writerOptions;
    if (!ParseFormat(options, &writerOptions)) return kExitUsage;
    if (!options.common.passphraseFile.empty() && !options.encrypt) {
        PrintError(
            "--passphrase-file is given without --encrypt: the archive would not be "
            "enciphered (add --encrypt)");
        return kExitUsage;
    }
    const bool fromStdin =
        std::count(options.paths.begin(), options.paths.end(), std::string("-")) > 0;
    if (fromStdin != !options.stdinName.empty()) {
        PrintError(fromStdin ? "'-' reads a member from standard input: give its name with --name"
                             : "--name names the member read from standard input: give '-' too");
        return kExitUsage;
    }
    if (fromStdin && options.common.passphraseFile == "-") {
        PrintError("standard input cannot hold both a member and the passphrase");
        return kExitUsage;
    }

    Collector collector(options, archive);
    for (const std::string& path : options.paths) {
        if (path == "-") {
            if (!collector.AddStandardInput(options.stdinName)) return kExitUsage;
        } else {
            collector.Add(path);
        }
    }
    collector.Finish();
    std::vector<Input>& inputs = collector.Inputs();
    if (inputs.empty() && collector.Skipped()) {
        PrintError(shown, "nothing to store; the archive is not written");
        return kExitUsage;
    }
    if (!CheckLimits(writerOptions, inputs)) return kExitUsage;
    if (options.encrypt && !ObtainPassphrase(options, shown, &writerOptions.passphrase))
        return kExitUsage;

    std::vector<WriterMember> members(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        members[i].name = inputs[i].stored;
        if (inputs[i].file.empty())
            members[i].data = std::move(inputs[i].data);
        else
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
        error = WithoutTemporaryNames(error, LibraryPath(archive));
        PrintError(shown, "cannot create the archive: " + ShowLibraryText(error));
        return kExitUsage;
    }
    NameCodec codec(options.common.names);
    if (options.common.verbose) {
        for (const Input& input : inputs)
            std::printf("%s\n", ShowName(codec.Decode(input.stored)).c_str());
    }
    const size_t n = inputs.size();
    std::string summary = shown + ": " + std::to_string(n) + (n == 1 ? " member" : " members");
    if (collector.Skipped()) {
        PrintError(summary + ", " + std::to_string(collector.Skipped()) + " left out");
        return kExitMemberFailed;
    }
    if (!options.common.quiet) std::printf("%s\n", summary.c_str());
    return kExitOk;
}

}  // namespace duv
