// gca create: an archive of files and folders.
//
// The files are gathered as tool/InputCollector.h describes; the members are
// sorted by the byte order of their stored names, so the same files always
// give the same archive. A file whose name cannot be stored stops the
// creation.
//
// The archive is written under a temporary name and renamed into place. A
// file that stands under the archive's name is replaced only when it is a
// GCA archive and --overwrite was given (tool/ArchiveTarget.h). A file that
// changes while it is read is stored as far as its size went, with a warning
// and exit status 1.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "output/SystemPath.h"
#include "tool/ArchiveTarget.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/InputCollector.h"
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

    InputCollector collector(options.common.names, options.baseFolder, archive);
    for (const std::string& path : options.paths)
        if (!collector.Add(path)) return kExitUsage;
    if (!collector.Sort(shown)) return kExitUsage;
    std::vector<Input>& inputs = collector.Inputs();
    NameCodec codec(options.common.names);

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
