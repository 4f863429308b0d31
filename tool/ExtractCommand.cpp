// gca extract: members, all or those selected, into a folder; gca cat and
// extract --stdout: their bytes to standard output, in table order.
//
// Every member goes to a temporary file in its target folder and is renamed
// into place only when it decoded completely with a matching CRC-32, so a
// failed member never leaves a partial file under its name. Names that would
// reach outside the folder are refused; the other members still extract.
//
// Two members of one archive may land on one file: names that differ only in
// case on Windows, names whose reserved characters were replaced ("x:y.txt"
// and "x_y.txt"), or names that differ only in "." or empty folder parts.
// The later member is then written under the first numbered name no member of
// the run took, "a (2).txt", and reported, so that no member is lost and none
// replaces another (not even with --overwrite, which is about files that were
// there before).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tool/ArchiveSession.h"
#include "tool/AtomicFile.h"
#include "tool/CaseFold.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/MemberSelection.h"
#include "tool/NativePath.h"
#include "tool/ProgressBar.h"
#include "tool/SafePath.h"
#include "tool/StandardOutput.h"
#include "tool/Terminal.h"
#include "tool/TextEscape.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a.txt" to "a (2).txt", "README" to "README (2)", ".profile" to ".profile (2)".
CodePoints Numbered(const CodePoints& name, int n) {
    const std::u32string suffix = DecodeUtf8(" (" + std::to_string(n) + ")");
    const size_t dot = name.rfind('.');
    if (dot == CodePoints::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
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
    void ExtractOne(int32_t index);
    void CatOne(int32_t index, StandardOutput& out);
    bool ClaimTarget(std::vector<CodePoints>& components, const std::string& name, bool* numbered);
    void Keep(const std::string& name, const fs::path& target, bool numbered);
    bool WriteMember(int32_t index, const fs::path& target, const std::string& name);
    void Fail(const std::string& name, const std::string& text) {
        ++failed;
        PrintError(shown, name, text);
    }
    void PrintSummary(bool unmatched) const;

    const ExtractOptions& options;
    ArchiveSession& session;
    std::string shown;
    NameCodec codec;
    fs::path folder;
    ProgressBar bar;
    // Targets written in this run, as the file system compares names.
    std::set<CodePoints> claimed;
    int failed = 0;
    int written = 0;
    int kept = 0;
    int renamed = 0;
    uint64_t total = 0;
    uint64_t completed = 0;
    uint64_t memberSize = 0;
};

// One check of the output folder before any member: a folder that cannot be
// used fails the command once instead of every member.
bool Extraction::PrepareFolder() {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (fs::exists(status)) {
        if (fs::is_directory(status)) return true;
        PrintError("cannot extract into " + ShowPath(folder) + ": not a folder");
        return false;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        PrintError("cannot create the folder " + ShowPath(folder) + ": " + ec.message());
        return false;
    }
    return true;
}

// Claims the member's target for this run; a target an earlier member of the
// run took gets the first free numbered name instead.
bool Extraction::ClaimTarget(std::vector<CodePoints>& components, const std::string& name,
                             bool* numbered) {
    *numbered = false;
    auto key = [](const std::vector<CodePoints>& parts) {
        CodePoints joined;
        for (const CodePoints& part : parts) joined += part + U"/";
        return kWindowsPatterns ? FoldCase(joined) : joined;
    };
    if (claimed.insert(key(components)).second) return true;
    // Only this run's names count, so that running the same extraction again
    // picks the same names (and finds them there, and keeps them).
    const CodePoints original = components.back();
    for (int n = 2; n < 10000; ++n) {
        components.back() = Numbered(original, n);
        if (!claimed.insert(key(components)).second) continue;
        *numbered = true;
        return true;
    }
    Fail(name, "not extracted: another member has the same file name on this system");
    return false;
}

void Extraction::Keep(const std::string& name, const fs::path& target, bool numbered) {
    ++kept;
    PrintError(shown, name,
               (numbered ? ShowPath(target) + " " : std::string()) +
                   "exists, kept (use --overwrite to replace it)");
}

bool Extraction::WriteMember(int32_t index, const fs::path& target, const std::string& name) {
    AtomicFile file;
    std::string error;
    if (!file.Create(target, &error)) {
        Fail(name, "cannot write " + ShowPath(target) + ": " + error);
        return false;
    }
    std::string detail;
    errno = 0;
    MemberOutcome outcome = session.Extract(index, &file, &detail);
    const int writeError = errno;
    if (outcome != MemberOutcome::Ok) {
        file.Discard();
        if (outcome == MemberOutcome::WriteFailed) {
            Fail(name, "cannot write " + ShowPath(target) + ": " +
                           std::strerror(writeError ? writeError : EIO) + "; not extracted");
            return false;
        }
        std::string text = DescribeOutcome(outcome);
        if (!detail.empty()) text += " (" + detail + ")";
        Fail(name, text + "; not extracted");
        return false;
    }
    if (!file.Commit(options.overwrite, &error)) {
        if (error == "file exists") {
            Keep(name, target, false);
        } else {
            Fail(name, "cannot write " + ShowPath(target) + ": " + error);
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
    const std::string name = ShowName(decoded);
    memberSize = reader.GetEntryInfo(index).size;
    bar.SetLabel(decoded);

    SafePath safe = MakeSafePath(components);
    if (!safe.ok) {
        Fail(name, "refused: " + safe.reason);
        return;
    }
    std::error_code ec;
    // A name that ends in a separator and holds nothing is a folder entry.
    if (components.back().empty() && memberSize == 0) {
        fs::path target = folder / ComponentsToPath(safe.components);
        fs::create_directories(target, ec);
        if (ec) Fail(name, "cannot create the folder " + ShowPath(target) + ": " + ec.message());
        return;
    }
    bool numbered = false;
    if (!ClaimTarget(safe.components, name, &numbered)) return;
    fs::path target = folder / ComponentsToPath(safe.components);
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        Fail(name,
             "cannot create the folder " + ShowPath(target.parent_path()) + ": " + ec.message());
        return;
    }
    if (!options.overwrite && fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        Keep(name, target, numbered);
        return;
    }
    if (WriteMember(index, target, name)) {
        ++written;
        if (numbered) {
            ++renamed;
            PrintError(shown, name,
                       "written as " + ShowName(JoinComponents(safe.components)) +
                           ": another member of the archive has the same file name here");
        }
        if (options.common.verbose) {
            bar.Clear();
            std::printf("%s\n", name.c_str());
        }
    }
}

// To standard output: the bytes are already out when a CRC-32 mismatch is
// found, so the member is reported and the exit status tells.
void Extraction::CatOne(int32_t index, StandardOutput& out) {
    const std::string name = ShowName(codec.Decode(session.Reader().GetEntryName(index)));
    memberSize = session.Reader().GetEntryInfo(index).size;
    std::string detail;
    MemberOutcome outcome = session.Extract(index, &out, &detail);
    if (outcome == MemberOutcome::Ok) {
        ++written;
        return;
    }
    if (outcome == MemberOutcome::WriteFailed) {
        Fail(name, std::string("cannot write to standard output: ") +
                       std::strerror(out.Error() ? out.Error() : EIO));
        return;
    }
    std::string text = DescribeOutcome(outcome);
    if (!detail.empty()) text += " (" + detail + ")";
    Fail(name, text);
}

void Extraction::PrintSummary(bool unmatched) const {
    std::string line = shown + ": " + std::to_string(written) + " extracted";
    if (renamed) line += ", " + std::to_string(renamed) + " renamed";
    if (kept) line += ", " + std::to_string(kept) + " kept";
    if (failed) line += ", " + std::to_string(failed) + " failed";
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
    if (options.toStdout) {
        StandardOutput out;
        for (int32_t i : selected) CatOne(i, out);
        if (std::fflush(stdout) != 0 && !failed) {
            PrintError(std::string("cannot write to standard output: ") + std::strerror(errno));
            return kExitUsage;
        }
        if (failed) PrintError(shown, Plural(failed, "member", "members") + " failed");
        return failed || unmatched ? kExitMemberFailed : kExitOk;
    }
    if (!PrepareFolder()) return kExitUsage;
    for (int32_t i : selected) total += session.Reader().GetEntryInfo(i).size;
    SetActiveProgressBar(&bar);
    session.SetProgress([this](uint64_t done, uint64_t memberTotal) {
        double fraction =
            memberTotal ? double(done > memberTotal ? memberTotal : done) / memberTotal : 0;
        bar.Update(completed + static_cast<uint64_t>(fraction * static_cast<double>(memberSize)),
                   total);
    });
    for (int32_t i : selected) {
        ExtractOne(i);
        completed += memberSize;
    }
    bar.Clear();
    SetActiveProgressBar(nullptr);
    if (!options.common.quiet || failed) PrintSummary(unmatched);
    return failed || unmatched ? kExitMemberFailed : kExitOk;
}

}  // namespace

int RunExtract(const ExtractOptions& options) {
    SessionOptions sessionOptions{options.common.passphraseFile, options.common.names, true};
    return WithArchive(options.archive, sessionOptions,
                       [&](ArchiveSession& session, const std::string& shown) {
                           Extraction extraction(options, session, shown);
                           return extraction.Run();
                       });
}

int RunCat(const ExtractOptions& options) {
    ExtractOptions toStdout = options;
    toStdout.toStdout = true;
    return RunExtract(toStdout);
}

}  // namespace duv
