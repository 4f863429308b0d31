// gca extract: members, all or those that match patterns, into a folder.
//
// Every member goes to a temporary file in its target folder and is renamed
// into place only when it decoded completely with a matching CRC-32, so a
// failed member never leaves a partial file under its name. Names that would
// reach outside the folder are refused; the other members still extract.
// The folders below the output folder are opened one by one from it, never
// through a symbolic link: a member whose folder is a link in the output is
// refused, whatever the link points at. A full disk (or a read-only file
// system, a quota, a failing device) ends the run at the first file it
// stops; an interrupt ends it after removing the file being written.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "output/SafeFolder.h"
#include "output/SafePath.h"
#include "tool/ArchiveSession.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/Interrupt.h"
#include "tool/MemberFile.h"
#include "tool/NamePattern.h"
#include "tool/NativePath.h"
#include "tool/ProgressBar.h"
#include "tool/Terminal.h"
#include "tool/TextEscape.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

class Extraction {
  public:
    Extraction(const ExtractOptions& options, ArchiveSession& session, std::string shown)
        : options(options),
          session(session),
          shown(std::move(shown)),
          codec(options.common.names),
          folder(PathFromArgument(options.outputFolder)),
          bar(!options.common.quiet && IsTerminal(stderr)) {}

    int Run();

  private:
    std::vector<int32_t> SelectMembers();
    void ExtractOne(int32_t index);
    bool OpenFolders(const std::vector<CodePoints>& components, size_t count, SafeFolder* at,
                     const std::string& name);
    bool WriteMember(int32_t index, const SafeFolder& at, const NativeName& file,
                     const std::string& name);
    void Fail(const std::string& name, const std::string& text) {
        ++failed;
        PrintError(shown, name, text);
    }
    // One message for an error no later file would escape, and the run ends.
    void FailWrite(const std::string& name, const fs::path& path, const OutputError& error) {
        if (Interrupt::Requested()) return;
        if (IsFatalWriteError(error.code)) {
            stopped = true;
            Fail(name, "cannot write " + ShowPath(path) + ": " + error.text + "; stopping");
            return;
        }
        Fail(name, "cannot write " + ShowPath(path) + ": " + error.text);
    }

    const ExtractOptions& options;
    ArchiveSession& session;
    std::string shown;
    NameCodec codec;
    fs::path folder;
    SafeFolder root;
    ProgressBar bar;
    bool stopped = false;
    int failed = 0;
    int written = 0;
    int kept = 0;
    uint64_t total = 0;
    uint64_t completed = 0;
    uint64_t memberSize = 0;
};

std::vector<int32_t> Extraction::SelectMembers() {
    GcaArchive& reader = session.Reader();
    std::vector<int32_t> selected;
    if (options.patterns.empty()) {
        for (int32_t i = 0; i < session.Count(); ++i) selected.push_back(i);
        return selected;
    }
    std::vector<NamePattern> patterns;
    for (const std::string& text : options.patterns) patterns.emplace_back(DecodeUtf8(text));
    std::vector<bool> used(patterns.size(), false);
    for (int32_t i = 0; i < session.Count(); ++i) {
        CodePoints name = codec.Decode(reader.GetEntryName(i));
        bool take = false;
        for (size_t p = 0; p < patterns.size(); ++p) {
            if (patterns[p].Matches(name)) used[p] = take = true;
        }
        if (take) selected.push_back(i);
    }
    for (size_t p = 0; p < patterns.size(); ++p) {
        if (!used[p]) {
            ++failed;
            PrintError(shown,
                       "no member matches " + EscapeForTerminal(DecodeUtf8(options.patterns[p])));
        }
    }
    return selected;
}

NativeName NativeComponent(const CodePoints& component) {
    return ComponentsToPath({component}).native();
}

// Walks from the output folder down through the first count components,
// making the folders that are missing; *at ends as the last of them.
bool Extraction::OpenFolders(const std::vector<CodePoints>& components, size_t count,
                             SafeFolder* at, const std::string& name) {
    *at = root;
    for (size_t i = 0; i < count; ++i) {
        SafeFolder next;
        OutputError error;
        if (!at->Child(NativeComponent(components[i]), true, &next, &error)) {
            const fs::path where = at->Path() / NativeComponent(components[i]);
            if (error.code == ELOOP) {
                Fail(name, "refused: " + ShowPath(where) +
                               " is a symbolic link; nothing is written through it");
            } else if (error.code == ENOTDIR) {
                Fail(name, "cannot create the folder " + ShowPath(where) + ": a file stands there");
            } else {
                FailWrite(name, where, error);
            }
            return false;
        }
        *at = std::move(next);
    }
    return true;
}

bool Extraction::WriteMember(int32_t index, const SafeFolder& at, const NativeName& fileName,
                             const std::string& name) {
    const fs::path target = at.Path() / fileName;
    MemberFile file;
    OutputError error;
    if (!file.Create(at, fileName, &error)) {
        FailWrite(name, target, error);
        return false;
    }
    std::string detail;
    MemberOutcome outcome = session.Extract(index, &file, &detail);
    if (outcome != MemberOutcome::Ok) {
        file.Discard();
        if (file.LastError().code != 0) {
            FailWrite(name, target, file.LastError());
            return false;
        }
        if (Interrupt::Requested()) return false;
        std::string text = DescribeOutcome(outcome);
        if (!detail.empty()) text += " (" + detail + ")";
        Fail(name, text + "; not extracted");
        return false;
    }
    if (!file.Commit(options.overwrite, &error)) {
        if (error.code == EEXIST) {
            ++kept;
            PrintError(shown, name, "exists, kept (use --overwrite to replace it)");
        } else {
            FailWrite(name, target, error);
        }
        return false;
    }
    return true;
}

void Extraction::ExtractOne(int32_t index) {
    GcaArchive& reader = session.Reader();
    const ByteString stored = reader.GetEntryName(index);
    const std::vector<CodePoints> components = codec.Split(stored);
    const CodePoints decoded = codec.Decode(stored);
    const std::string name = EscapeForTerminal(decoded);
    memberSize = reader.GetEntryInfo(index).size;
    bar.SetLabel(decoded);

    SafePath safe = MakeSafePath(components);
    if (!safe.ok) {
        Fail(name.empty() ? "\"\"" : name, "refused: " + safe.reason);
        return;
    }
    // A name that ends in a separator and holds nothing is a folder entry.
    const bool folderEntry = components.back().empty() && memberSize == 0;
    const size_t folders = safe.components.size() - (folderEntry ? 0 : 1);
    SafeFolder at;
    if (!OpenFolders(safe.components, folders, &at, name) || folderEntry) return;

    const NativeName fileName = NativeComponent(safe.components.back());
    const fs::path target = at.Path() / fileName;
    EntryKind kind = EntryKind::Missing;
    OutputError error;
    if (!at.Kind(fileName, &kind, &error)) {
        FailWrite(name, target, error);
        return;
    }
    if (kind == EntryKind::Folder) {
        Fail(name, "cannot write " + ShowPath(target) + ": a folder stands there");
        return;
    }
    if (kind != EntryKind::Missing && !options.overwrite) {
        ++kept;
        PrintError(shown, name, "exists, kept (use --overwrite to replace it)");
        return;
    }
    if (WriteMember(index, at, fileName, name)) {
        ++written;
        if (options.common.verbose) {
            bar.Clear();
            std::printf("%s\n", name.c_str());
        }
    }
}

int Extraction::Run() {
    OutputError error;
    if (!SafeFolder::Open(folder, true, &root, &error)) {
        PrintError(shown, "cannot open the output folder " + ShowPath(folder) + ": " + error.text);
        return kExitUsage;
    }
    std::vector<int32_t> selected = SelectMembers();
    for (int32_t i : selected) total += session.Reader().GetEntryInfo(i).size;
    SetActiveProgressBar(&bar);
    session.SetProgress([this](uint64_t done, uint64_t memberTotal) {
        double fraction =
            memberTotal ? double(done > memberTotal ? memberTotal : done) / memberTotal : 0;
        bar.Update(completed + static_cast<uint64_t>(fraction * static_cast<double>(memberSize)),
                   total);
    });
    for (int32_t i : selected) {
        if (stopped || Interrupt::Requested()) break;
        ExtractOne(i);
        completed += memberSize;
    }
    bar.Clear();
    SetActiveProgressBar(nullptr);
    if (Interrupt::Requested()) {
        PrintError(shown, "interrupted; " + std::to_string(written) +
                              " extracted, the member being written removed");
        return Interrupt::ExitStatus();
    }
    if (!options.common.quiet) {
        std::printf("%s: %d extracted", shown.c_str(), written);
        if (kept) std::printf(", %d kept", kept);
        if (failed) std::printf(", %d failed", failed);
        std::printf("\n");
    }
    return failed ? kExitMemberFailed : kExitOk;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
    Interrupt::Install();
    const int status = WithArchive(options.archive, options.common.passphraseFile,
                                   [&](ArchiveSession& session, const std::string& shown) {
                                       Extraction extraction(options, session, shown);
                                       return extraction.Run();
                                   });
    return Interrupt::Requested() ? Interrupt::ExitStatus() : status;
}

}  // namespace duv
