/*
 * Turns an edited member list into one rewrite of the archive and reports how it went. The
 * constructor lists the old members, callers change that list through Members(), and Commit copies
 * it into the form RewriteArchive takes, together with callbacks that decode old members through
 * the session, show progress and print failures. The callbacks refer to Commit's locals and to
 * this object, so they are valid only while Commit runs.
 */
#include "tool/ArchiveEdit.h"

#include "output/SystemPath.h"
#include "session/ArchiveRewrite.h"
#include "session/MemberRun.h"
#include "session/PassphraseKey.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/Diagnostics.h"
#include "tool/Interrupt.h"
#include "tool/ProgressBar.h"
#include "tool/Terminal.h"
#include "writer/CompressionLevel.h"

namespace duv {
namespace fs = std::filesystem;

namespace {

// A solid archive's members that are coded again, decoded one after the
// other into the spool by the extraction engine; the run ends at the first
// that fails, or at an interrupt.
class SpoolRun : public MemberTask {
  public:
    // Keeps a reference to started, not a copy, so the caller's function must outlive the run.
    SpoolRun(Stream* out, const std::function<void(int32_t)>& started)
        : out(out), started(started) {}
    bool Begin(int32_t index, Stream** destination) override {
        started(index);
        *destination = out;
        return true;
    }
    void End(int32_t index, MemberOutcome outcome, const std::string& detail) override {
        // Only the first failure is recorded, so failed and why always describe the same member.
        if (outcome == MemberOutcome::Ok || failed >= 0) return;
        failed = index;
        why = DescribeOutcome(outcome);
        if (!detail.empty()) why += " (" + detail + ")";
    }
    // An interrupt ends the run with failed still -1, which decodeRun returns as success; Commit
    // therefore asks Interrupt itself before it looks at the result.
    bool Stopped() const override { return failed >= 0 || Interrupt::Requested(); }

    int32_t failed = -1;
    std::string why;

  private:
    Stream* out;
    const std::function<void(int32_t)>& started;
};

}  // namespace

ArchiveEdit::ArchiveEdit(ArchiveSession& session, fs::path archive, std::string shown,
                         const CommonOptions& common, bool verify, ArchiveLock* lock)
    : session(session),
      archive(std::move(archive)),
      shown(std::move(shown)),
      common(common),
      verify(verify),
      lock(lock) {
    // The index ties an entry to its old member, so it must stay with the entry when the name
    // changes or the list is reordered or shortened.
    for (int32_t i = 0; i < session.Count(); ++i)
        members.push_back({i, session.Reader().GetEntryName(i), {}, {}, nullptr});
}

int ArchiveEdit::Commit() {
    std::vector<RewriteMember> list;
    list.reserve(members.size());
    for (const Member& member : members) {
        RewriteMember& entry = list.emplace_back();
        entry.index = member.index;
        entry.name = member.name;
        // With no file the source path stays unset, and the bytes come from data or the spool.
        if (!member.file.empty()) entry.sourcePath = LibraryPath(member.file);
        entry.data = member.data;
        if (member.spool) {
            entry.spool = member.spool;
            entry.sourceLength = member.spool->Size();
        }
    }
    const std::string unchanged = "; the archive is left as it was";
    const bool showProgress = !common.quiet && IsTerminal(stderr);
    ProgressBar bar(showProgress);
    SetActiveProgressBar(&bar);
    // Declared after bar and so destroyed before it: on each return path the active pointer is
    // cleared while the bar still exists.
    struct Detach {
        ~Detach() { SetActiveProgressBar(nullptr); }
    } detach;

    const NameCodec codec(common.names);
    int changed = 0;  // new members' files that changed while they were read
    RewriteSettings settings;
    settings.path = LibraryPath(archive);
    settings.passphrase = session.Passphrase();
    settings.verify = verify;
    // Whether data are stored is the archive's: -0 codes what is coded at the default.
    settings.level = level == kStoreLevel ? kDefaultLevel : level;
    settings.threads = common.threads ? common.threads : DefaultThreadCount();
    if (showProgress)
        settings.progress = [&bar](uint64_t done, uint64_t total) { bar.Update(done, total); };
    // A changed file is only a warning and does not stop the rewrite; the count lowers the exit
    // status once the archive is written.
    settings.warning = [&changed](const std::string& path, const std::string& text) {
        ++changed;
        PrintError(ShowPath(PathFromSystemBytes(path)), text);
    };
    settings.memberFailure = [&](const ByteString& name, const std::string& text) {
        bar.Clear();
        PrintError(shown, EscapeForTerminal(codec.Decode(name)), text);
    };
    // Decodes a single old member into out; the outcome's text becomes the reason, with any detail
    // in brackets after it.
    settings.decode = [this](int32_t index, Stream* out, std::string* why) {
        std::string detail;
        const MemberOutcome outcome = session.Extract(index, out, &detail);
        if (outcome == MemberOutcome::Ok) return true;
        *why = DescribeOutcome(outcome);
        if (!detail.empty()) *why += " (" + detail + ")";
        return false;
    };
    settings.decodeRun = [this](const std::vector<int32_t>& indices, Stream* out,
                                const std::function<void(int32_t)>& started, int32_t* failed,
                                std::string* why) {
        SpoolRun run(out, started);
        // The run object gathers the first failure while RunMembers works, so its fields are read
        // only after the call returns.
        RunMembers(session, indices, common.threads ? common.threads : DefaultThreadCount(), run);
        *failed = run.failed;
        *why = run.why;
        return run.failed < 0;
    };
    settings.beforeCheck = [&bar] { bar.Clear(); };
    if (lock) {
        // Set only when a lock was passed in; a false return carries the lock's own error text
        // back as the reason.
        settings.beforeReplace = [this](std::string* why) {
            OutputError error;
            if (lock->BeforeReplace(&error)) return true;
            *why = error.text;
            return false;
        };
    }
    const RewriteResult result = RewriteArchive(session.Reader(), list, settings);
    // Clears this copy of the passphrase before any of the returns below can leave the function.
    Wipe(settings.passphrase);
    bar.Clear();
    // Comes before the outcome is examined, since writes that fail because of an interrupt would
    // otherwise be reported as an ordinary write error.
    if (Interrupt::Requested()) {
        // Writes failed from the first interrupt on and nothing was renamed:
        // the old archive stands as it was, the temporaries are gone.
        PrintError(shown, "interrupted" + unchanged);
        return Interrupt::ExitStatus();
    }
    switch (result.outcome) {
        case RewriteOutcome::Written:
            committed = true;
            // The new archive is in place either way: with two changed files, Committed() is true
            // and the status is still kExitMemberFailed.
            return changed ? kExitMemberFailed : kExitOk;
        case RewriteOutcome::RefusedName:
            return kExitMemberFailed;
        case RewriteOutcome::Damaged:
        case RewriteOutcome::CheckFailed:
            PrintError(shown, result.error + unchanged);
            return kExitMemberFailed;
        case RewriteOutcome::WriteFailed:
            break;
    }
    // Reached from WriteFailed, the one listed outcome that breaks out of the switch.
    PrintError(shown, "cannot write the archive: " + EscapeForTerminal(DecodeUtf8(result.error)) +
                          unchanged);
    return kExitUsage;
}

}  // namespace duv
