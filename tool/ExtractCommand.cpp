// gca extract: members, all or those selected, into a folder; gca cat and
// extract --stdout: their bytes to standard output, in table order.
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
//
// Two members of one archive may land on one file: names that differ only in
// case on Windows, names whose reserved characters were replaced ("x<y.txt"
// and "x_y.txt" there), or names that differ only in "." or empty folder
// parts. The later member is then written under a numbered name, "a (2).txt"
// (text/MemberTargets: the archive's names decide it, as in every front end),
// and reported, so that no member is lost and none replaces another (not even
// with --overwrite, which is about files that were there before).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "output/RefusalTally.h"
#include "output/SafeFolder.h"
#include "session/ArchiveSession.h"
#include "session/MemberFile.h"
#include "session/MemberRun.h"
#include "text/MemberPlacement.h"
#include "text/MemberTargets.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/AllocatorSettings.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/Interrupt.h"
#include "tool/MemberSelection.h"
#include "tool/ProgressBar.h"
#include "tool/StandardOutput.h"
#include "tool/Terminal.h"
#include "tool/WithArchive.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

CodePoints JoinComponents(const std::vector<CodePoints>& components) {
    CodePoints joined;
    for (const CodePoints& part : components) joined += (joined.empty() ? U"" : U"/") + part;
    return joined;
}

class Extraction {
  public:
    Extraction(const ExtractOptions& options, ArchiveSession& session, std::string shown)
        : options(options),
          session(session),
          shown(std::move(shown)),
          codec(options.common.names),
          folder(PathFromArgument(options.outputFolder)),
          bar(!options.common.quiet && !options.toStdout && IsTerminal(stderr)) {}

    int Run();

  private:
    bool PrepareFolder();
    int ToStandardOutput(const std::vector<int32_t>& selected, bool unmatched);
    // The member runner's calls (tool/MemberRun.h), in table order: the
    // checks and the file before a member's bytes, the commit after them.
    bool BeginMember(int32_t index, Stream** destination);
    void EndMember(MemberOutcome outcome, const std::string& detail);
    void EndCat(MemberOutcome outcome, const std::string& detail, StandardOutput& out);
    bool Stopped() const { return stopped || Interrupt::Requested(); }
    void Keep(const std::string& name, const fs::path& target, bool numbered);
    bool OpenFolders(const std::vector<CodePoints>& components, size_t count, SafeFolder* at,
                     const std::string& name);
    bool CreateFile(const SafeFolder& at, const NativeName& file, const std::string& name);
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
    void PrintSummary(bool unmatched) const;
    // The count of refused names past the ones shown.
    void PrintHiddenRefusals() const {
        if (refusals.Hidden() > 0)
            PrintError(shown, "and " +
                                  Plural(int(refusals.Hidden()), "more member", "more members") +
                                  " refused");
    }
    // ", 3 not tried" after a full disk stopped the run before its end.
    std::string NotTried() const {
        const int left = selectedCount - begun;
        return stopped && left > 0 ? ", " + std::to_string(left) + " not tried" : "";
    }
    friend class CatTask;

    const ExtractOptions& options;
    ArchiveSession& session;
    std::string shown;
    NameCodec codec;
    fs::path folder;
    SafeFolder root;
    ProgressBar bar;
    // Where the members go whose file an earlier member of the archive takes.
    MemberTargets targets;
    bool stopped = false;
    int selectedCount = 0;  // members selected for the run
    int begun = 0;          // of them, the members the run came to
    int failed = 0;
    RefusalTally refusals;  // names extraction refuses, of the failed
    int written = 0;
    int kept = 0;
    int renamed = 0;
    uint64_t total = 0;
    uint64_t completed = 0;
    uint64_t memberSize = 0;
    // The member between BeginMember and EndMember.
    std::string name;
    std::optional<MemberFile> file;
    fs::path target;
    bool numbered = false;
    std::vector<CodePoints> components;
    friend class ExtractTask;
};

class ExtractTask : public MemberTask {
  public:
    explicit ExtractTask(Extraction& extraction) : extraction(extraction) {}
    bool Begin(int32_t index, Stream** destination) override {
        return extraction.BeginMember(index, destination);
    }
    void End(int32_t, MemberOutcome outcome, const std::string& detail) override {
        extraction.EndMember(outcome, detail);
    }
    bool Stopped() const override { return extraction.Stopped(); }

  private:
    Extraction& extraction;
};

// One check of the output folder before any member: a folder that cannot be
// used fails the command once instead of every member.
bool Extraction::PrepareFolder() {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        PrintError("cannot extract into " + ShowPath(folder) + ": not a folder");
        return false;
    }
    OutputError error;
    if (!SafeFolder::Open(folder, true, &root, &error)) {
        PrintError(std::string(fs::exists(status) ? "cannot open the output folder "
                                                  : "cannot create the folder ") +
                   ShowPath(folder) + ": " + error.text);
        return false;
    }
    return true;
}

void Extraction::Keep(const std::string& name, const fs::path& target, bool numbered) {
    ++kept;
    PrintError(shown, name,
               (numbered ? ShowPath(target) + " " : std::string()) +
                   "exists, kept (use --overwrite to replace it)");
}

// Walks from the output folder down through the first count components,
// making the folders that are missing; *at ends as the last of them.
bool Extraction::OpenFolders(const std::vector<CodePoints>& components, size_t count,
                             SafeFolder* at, const std::string& name) {
    std::vector<NativeName> names;
    for (size_t i = 0; i < count; ++i) names.push_back(NativeComponent(components[i]));
    fs::path where;
    OutputError error;
    if (root.Descend(names, true, at, &where, &error)) return true;
    if (error.code == ELOOP) {
        Fail(name,
             "refused: " + ShowPath(where) + " is a symbolic link; nothing is written through it");
    } else if (error.code == ENOTDIR) {
        Fail(name, "cannot create the folder " + ShowPath(where) + ": a file stands there");
    } else {
        FailWrite(name, where, error);
    }
    return false;
}

bool Extraction::CreateFile(const SafeFolder& at, const NativeName& fileName,
                            const std::string& shownName) {
    target = at.Path() / fileName;
    file.emplace();
    OutputError error;
    if (!file->Create(at, fileName, &error)) {
        file.reset();
        FailWrite(shownName, target, error);
        return false;
    }
    return true;
}

void Extraction::EndMember(MemberOutcome outcome, const std::string& detail) {
    completed += memberSize;
    if (outcome != MemberOutcome::Ok) {
        file->Discard();
        const OutputError lastError = file->LastError();
        file.reset();
        if (lastError.code != 0) {
            FailWrite(name, target, lastError);
            return;
        }
        if (Interrupt::Requested()) return;
        std::string text = DescribeOutcome(outcome);
        if (!detail.empty()) text += " (" + detail + ")";
        Fail(name, text + "; not extracted");
        return;
    }
    OutputError error;
    const bool committed = file->Commit(options.overwrite, &error);
    file.reset();
    if (!committed) {
        if (error.code == EEXIST) {
            Keep(name, target, false);
        } else {
            FailWrite(name, target, error);
        }
        return;
    }
    ++written;
    if (numbered) {
        ++renamed;
        PrintError(shown, name,
                   "written as " + ShowName(JoinComponents(components)) +
                       ": another member of the archive has the same file name here");
    }
    if (options.common.verbose) {
        bar.Clear();
        std::printf("%s\n", name.c_str());
    }
}

// false: the member is not extracted (the reason printed); it still counts
// towards the progress bar's total.
bool Extraction::BeginMember(int32_t index, Stream** destination) {
    ++begun;
    GcaArchive& reader = session.Reader();
    const ByteString stored = reader.GetEntryName(index);
    const std::vector<CodePoints> parts = codec.Split(stored);
    const CodePoints decoded = codec.Decode(stored);
    name = ShowName(decoded);
    memberSize = reader.GetEntryInfo(index).size;
    bar.SetLabel(decoded);
    struct Passed {
        Extraction& e;
        bool taken = false;
        ~Passed() {
            if (!taken) e.completed += e.memberSize;
        }
    } passed{*this};

    MemberPlacement safe = PlaceMember(parts);
    if (!safe.ok) {
        ++failed;
        if (refusals.Add()) PrintError(shown, name, "refused: " + safe.reason);
        return false;
    }
    targets.Apply(index, &safe);
    const bool folderEntry = safe.FolderEntry(memberSize);
    const size_t folders = safe.Folders(memberSize);
    numbered = safe.number != 0;
    SafeFolder at;
    if (!OpenFolders(safe.components, folders, &at, name) || folderEntry) return false;

    const NativeName fileName = NativeComponent(safe.components.back());
    const fs::path where = at.Path() / fileName;
    EntryKind kind = EntryKind::Missing;
    OutputError error;
    if (!at.Kind(fileName, &kind, &error)) {
        FailWrite(name, where, error);
        return false;
    }
    if (kind == EntryKind::Folder) {
        Fail(name, "cannot write " + ShowPath(where) + ": a folder stands there");
        return false;
    }
    if (kind != EntryKind::Missing && !options.overwrite) {
        Keep(name, where, numbered);
        return false;
    }
    components = safe.components;
    if (!CreateFile(at, fileName, name)) return false;
    passed.taken = true;
    *destination = &*file;
    return true;
}

// To standard output: the bytes are already out when a CRC-32 mismatch is
// found, so the member is reported and the exit status tells. Nothing but
// member bytes goes there, whatever happens: every message is on standard
// error, and an interrupt ends the run between two writes.
void Extraction::EndCat(MemberOutcome outcome, const std::string& detail, StandardOutput& out) {
    if (outcome == MemberOutcome::Ok) {
        ++written;
        return;
    }
    if (Interrupt::Requested()) return;
    if (outcome == MemberOutcome::WriteFailed) {
        stopped = true;  // a closed pipe or a full disk takes no later member either
        Fail(name, std::string("cannot write to standard output: ") +
                       std::strerror(out.Error() ? out.Error() : EIO));
        return;
    }
    std::string text = DescribeOutcome(outcome);
    if (!detail.empty()) text += " (" + detail + ")";
    Fail(name, text);
}

int Extraction::ToStandardOutput(const std::vector<int32_t>& selected, bool unmatched) {
    StandardOutput out;
    class CatTask : public MemberTask {
      public:
        CatTask(Extraction& e, StandardOutput& out) : e(e), out(out) {}
        bool Begin(int32_t index, Stream** destination) override {
            ++e.begun;
            e.name = ShowName(e.codec.Decode(e.session.Reader().GetEntryName(index)));
            e.memberSize = e.session.Reader().GetEntryInfo(index).size;
            *destination = &out;
            return true;
        }
        void End(int32_t, MemberOutcome outcome, const std::string& detail) override {
            e.EndCat(outcome, detail, out);
        }
        bool Stopped() const override { return e.Stopped(); }

      private:
        Extraction& e;
        StandardOutput& out;
    } task(*this, out);
    RunMembers(session, selected, options.common.threads, task);
    const bool flushed = std::fflush(stdout) == 0;
    if (Interrupt::Requested()) {
        PrintError(shown, "interrupted; " + Plural(written, "member", "members") + " written");
        return Interrupt::ExitStatus();
    }
    if (!flushed && !failed) {
        PrintError(std::string("cannot write to standard output: ") + std::strerror(errno));
        return kExitUsage;
    }
    PrintHiddenRefusals();
    if (failed) PrintError(shown, Plural(failed, "member", "members") + " failed" + NotTried());
    return failed || unmatched ? kExitMemberFailed : kExitOk;
}

void Extraction::PrintSummary(bool unmatched) const {
    PrintHiddenRefusals();
    std::string line = shown + ": " + std::to_string(written) + " extracted";
    if (renamed) line += ", " + std::to_string(renamed) + " renamed";
    if (kept) line += ", " + std::to_string(kept) + " kept";
    if (failed) line += ", " + std::to_string(failed) + " failed";
    line += NotTried();
    // Like test's: to standard error when it reports a failure.
    if (failed || unmatched) {
        PrintError(line);
    } else {
        std::printf("%s\n", line.c_str());
    }
}

int Extraction::Run() {
    bool unmatched = false;
    MemberSelection selection(options.select.patterns, options.select.excludes);
    const std::vector<int32_t> selected =
        selection.Select(session.Reader(), session.Count(), codec, &unmatched);
    selectedCount = int(selected.size());
    if (options.toStdout) return ToStandardOutput(selected, unmatched);
    if (!PrepareFolder()) return kExitUsage;
    GcaArchive& reader = session.Reader();
    targets = MemberTargets(
        session.Count(),
        [&](int32_t i) { return PlaceMember(codec.Split(reader.GetEntryName(i))); },
        [&](int32_t i) { return reader.GetEntryInfo(i).size; });
    for (int32_t i : selected) total += reader.GetEntryInfo(i).size;
    SetActiveProgressBar(&bar);
    session.SetProgress([this](uint64_t done, uint64_t memberTotal) {
        double fraction =
            memberTotal ? double(done > memberTotal ? memberTotal : done) / memberTotal : 0;
        bar.Update(completed + static_cast<uint64_t>(fraction * static_cast<double>(memberSize)),
                   total);
    });
    ExtractTask task(*this);
    RunMembers(session, selected, options.common.threads, task);
    bar.Clear();
    SetActiveProgressBar(nullptr);
    if (Interrupt::Requested()) {
        PrintError(shown, "interrupted; " + std::to_string(written) +
                              " extracted, the member being written removed");
        return Interrupt::ExitStatus();
    }
    if (!options.common.quiet || failed) PrintSummary(unmatched);
    return failed || unmatched ? kExitMemberFailed : kExitOk;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
    Interrupt::Install();
    AllocatorSettings::ForParallelCoding();
    SessionOptions sessionOptions{options.common.passphraseFile, options.common.names, true};
    const int status = WithArchive(options.archive, sessionOptions,
                                   [&](ArchiveSession& session, const std::string& shown) {
                                       Extraction extraction(options, session, shown);
                                       return extraction.Run();
                                   });
    return Interrupt::Requested() ? Interrupt::ExitStatus() : status;
}

int RunCat(const ExtractOptions& options) {
    ExtractOptions toStdout = options;
    toStdout.toStdout = true;
    return RunExtract(toStdout);
}

}  // namespace duv
