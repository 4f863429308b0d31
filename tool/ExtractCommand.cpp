// gca extract: members, all or those that match patterns, into a folder.
//
// Every member goes to a temporary file in its target folder and is renamed
// into place only when it decoded completely with a matching CRC-32, so a
// failed member never leaves a partial file under its name. Names that would
// reach outside the folder are refused; the other members still extract.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tool/ArchiveSession.h"
#include "tool/AtomicFile.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/NamePattern.h"
#include "tool/NativePath.h"
#include "tool/ProgressBar.h"
#include "tool/SafePath.h"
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
    bool WriteMember(int32_t index, const fs::path& target, const std::string& name);
    void Fail(const std::string& name, const std::string& text) {
        ++failed;
        PrintError(shown, name, text);
    }

    const ExtractOptions& options;
    ArchiveSession& session;
    std::string shown;
    NameCodec codec;
    fs::path folder;
    ProgressBar bar;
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

bool Extraction::WriteMember(int32_t index, const fs::path& target, const std::string& name) {
    AtomicFile file;
    std::string error;
    if (!file.Create(target, &error)) {
        Fail(name, "cannot create a file in " + ShowPath(target.parent_path()) + ": " + error);
        return false;
    }
    std::string detail;
    MemberOutcome outcome = session.Extract(index, &file, &detail);
    if (outcome != MemberOutcome::Ok) {
        file.Discard();
        std::string text = DescribeOutcome(outcome);
        if (!detail.empty()) text += " (" + detail + ")";
        Fail(name, text + "; not extracted");
        return false;
    }
    if (!file.Commit(options.overwrite, &error)) {
        if (error == "file exists") {
            ++kept;
            PrintError(shown, name, "exists, kept (use --overwrite to replace it)");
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
    const std::string name = EscapeForTerminal(decoded);
    memberSize = reader.GetEntryInfo(index).size;
    bar.SetLabel(decoded);

    SafePath safe = MakeSafePath(components);
    if (!safe.ok) {
        Fail(name.empty() ? "\"\"" : name, "refused: " + safe.reason);
        return;
    }
    fs::path target = folder / ComponentsToPath(safe.components);
    std::error_code ec;
    // A name that ends in a separator and holds nothing is a folder entry.
    if (components.back().empty() && memberSize == 0) {
        fs::create_directories(target, ec);
        if (ec) Fail(name, "cannot create the folder " + ShowPath(target) + ": " + ec.message());
        return;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        Fail(name,
             "cannot create the folder " + ShowPath(target.parent_path()) + ": " + ec.message());
        return;
    }
    if (!options.overwrite && fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        ++kept;
        PrintError(shown, name, "exists, kept (use --overwrite to replace it)");
        return;
    }
    if (WriteMember(index, target, name)) {
        ++written;
        if (options.common.verbose) {
            bar.Clear();
            std::printf("%s\n", name.c_str());
        }
    }
}

int Extraction::Run() {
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
        ExtractOne(i);
        completed += memberSize;
    }
    bar.Clear();
    SetActiveProgressBar(nullptr);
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
    return WithArchive(options.archive, options.common.passphraseFile,
                       [&](ArchiveSession& session, const std::string& shown) {
                           Extraction extraction(options, session, shown);
                           return extraction.Run();
                       });
}

}  // namespace duv
