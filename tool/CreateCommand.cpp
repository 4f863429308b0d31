// gca create: an archive of files and folders.
//
// The files are gathered as tool/InputCollector.h describes; the members are
// sorted by the byte order of their stored names, so the same files always
// give the same archive.
//
// A file that cannot be stored (its name has no form in the encoding, it
// cannot be read, it would share its stored name with another file) is
// reported with its path and the reason and left out; the rest are stored and
// the exit status is 1. What makes the whole archive impossible (a format
// option, the passphrase, a member too large for the format) stops before
// anything is encoded, with status 2.
//
// The archive is written under a temporary name and renamed into place. A
// file that stands under the archive's name is replaced only when it is a
// GCA archive and --overwrite was given (tool/ArchiveTarget.h). A file that
// changes while it is read is stored as far as its size went, with a warning
// and exit status 1.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "output/SystemPath.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/AllocatorSettings.h"
#include "tool/ArchiveTarget.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/InputCollector.h"
#include "tool/Interrupt.h"
#include "tool/PassphraseSource.h"
#include "tool/PortableNames.h"
#include "tool/ProgressBar.h"
#include "tool/StandardOutput.h"
#include "tool/Terminal.h"
#include "writer/CompressionLevel.h"
#include "writer/GcaWriter.h"
#include "writer/SolidOrder.h"
#include "writer/WorkerThreads.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMaxGca0MemberSize = 0xFFFFFFFFull;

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

// The format's limits, checked before anything is encoded.
bool CheckLimits(const WriterOptions& writer, const std::vector<Input>& inputs) {
    if (writer.variant != ArchiveVariant::Gca3) {
        for (const Input& input : inputs) {
            const uint64_t size =
                input.file.empty() && !input.spool ? input.data.size() : input.size;
            if (size > kMaxGca0MemberSize) {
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

// The finished archive to standard output; false with the reason.
bool CopyToStandardOutput(const fs::path& archive, std::string* error) {
    std::FILE* in = OpenFileForReading(archive);
    if (!in) {
        *error = std::string("cannot read the archive back: ") + std::strerror(errno);
        return false;
    }
    StandardOutput out;
    std::vector<uint8_t> buffer(1 << 16);
    bool ok = true;
    for (size_t got; ok && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        ok = out.Write(buffer.data(), uint32_t(got)) == got && !Interrupt::Requested();
    ok = ok && !std::ferror(in) && std::fflush(stdout) == 0;
    std::fclose(in);
    if (!ok)
        *error = std::string("cannot write to standard output: ") + std::strerror(out.Error()
                                                                                      ? out.Error()
                                                                                  : errno ? errno
                                                                                          : EIO);
    return ok;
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

    const bool toStdout = options.archive == "-";
    if (toStdout && IsTerminal(stdout)) {
        PrintError(
            "the archive would go to the terminal: redirect standard output (gca create - PATH... "
            "> out.gca) or name the archive");
        return kExitUsage;
    }
    if (!toStdout && !MayWriteArchive(archive, options.overwrite, &writerOptions.replaceExisting))
        return kExitUsage;
    Interrupt::Install();
    AllocatorSettings::ForParallelCoding();

    InputCollector collector(options.common.names, options.baseFolder, archive);
    if (toStdout) collector.NeverStore(stdout);  // "gca create - . > out.gca"
    collector.Exclude(options.excludes);
    for (const std::string& path : options.paths) {
        if (path == "-") {
            if (!collector.AddStandardInput(options.stdinName)) return kExitUsage;
        } else {
            collector.Add(path);
        }
    }
    collector.Sort();
    std::vector<Input>& inputs = collector.Inputs();
    if (options.solid && options.level == kSmallestLevel) {
        std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) {
            return SolidOrderBefore(a.stored, b.stored);
        });
    }
    if (inputs.empty() && collector.Skipped()) {
        PrintError(shown, "nothing to store; the archive is not written");
        return kExitUsage;
    }
    if (!CheckLimits(writerOptions, inputs)) return kExitUsage;
    if (options.portable) WarnAboutWindowsNames(inputs, NameCodec(options.common.names));
    if (options.encrypt && !ObtainPassphrase(options, shown, &writerOptions.passphrase))
        return kExitUsage;

    std::vector<WriterMember> members(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        members[i].name = inputs[i].stored;
        if (inputs[i].spool)
            members[i].spool = inputs[i].spool;  // standard input, the whole spool
        else if (inputs[i].file.empty())
            members[i].data = std::move(inputs[i].data);
        else {
            members[i].sourcePath = LibraryPath(inputs[i].file);
            members[i].sizeHint = inputs[i].size;
        }
    }
    const bool showProgress = !options.common.quiet && IsTerminal(stderr);
    ProgressBar bar(showProgress);
    SetActiveProgressBar(&bar);
    // Without a bar the writer is given no progress report, and need not
    // take the size of every file before it starts.
    if (showProgress)
        writerOptions.progress = [&bar](uint64_t done, uint64_t total) { bar.Update(done, total); };
    int changed = 0;
    writerOptions.warning = [&changed](const std::string& path, const std::string& text) {
        ++changed;
        PrintError(ShowPath(PathFromSystemBytes(path)), text);
    };

    std::string error;
    bool ok = false;
    bool sent = false;
    try {
        GcaWriter writer(writerOptions);
        if (toStdout) {
            // Built as a temporary file (the format patches sizes into what
            // was written) and copied out once complete; it is never kept.
            const fs::path scratch = fs::temp_directory_path() / "gca-standard-output.gca";
            writer.Write(LibraryPath(scratch), members, &error,
                         [&sent](const fs::path& complete, std::string* why) {
                             sent = CopyToStandardOutput(complete, why);
                             return false;
                         });
            ok = sent;
        } else {
            ok = writer.Write(LibraryPath(archive), members, &error);
        }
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
        PrintError(shown, "cannot create the archive: " + ShowLibraryText(error));
        return kExitUsage;
    }
    NameCodec codec(options.common.names);
    // With the archive on standard output, everything else goes to standard error.
    std::FILE* report = toStdout ? stderr : stdout;
    if (options.common.verbose) {
        for (const Input& input : inputs)
            std::fprintf(report, "%s\n", ShowName(codec.Decode(input.stored)).c_str());
    }
    const size_t n = inputs.size();
    std::string summary = shown + ": " + std::to_string(n) + (n == 1 ? " member" : " members");
    if (changed || collector.Skipped()) {
        if (collector.Skipped())
            summary += ", " + std::to_string(collector.Skipped()) + " left out";
        PrintError(summary);
        return kExitMemberFailed;
    }
    if (!options.common.quiet) std::fprintf(report, "%s\n", summary.c_str());
    return kExitOk;
}

}  // namespace duv
