// gca add, gca delete, gca rename: edits of an archive in place (the writing
// is ArchiveEdit's). Each command turns its arguments into the new list of
// members and refuses the whole edit when part of it cannot be done, so an
// archive is never left half edited.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "output/ArchiveLock.h"
#include "session/ArchiveSession.h"
#include "text/MemberName.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/AllocatorSettings.h"
#include "tool/ArchiveEdit.h"
#include "tool/ArchiveTarget.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/InputCollector.h"
#include "tool/Interrupt.h"
#include "tool/MemberSelection.h"
#include "tool/WithArchive.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

using Member = ArchiveEdit::Member;

// After a successful edit: with -v the members it touched, then the summary.
void Summary(const CommonOptions& common, const std::vector<std::string>& touched,
             const std::string& shown, const std::string& what, size_t members) {
    if (common.verbose)
        for (const std::string& line : touched) std::printf("%s\n", line.c_str());
    if (!common.quiet)
        std::printf("%s: %s, %zu %s\n", shown.c_str(), what.c_str(), members,
                    members == 1 ? "member" : "members");
}

std::string Shown(const NameCodec& codec, const ByteString& stored) {
    return EscapeForTerminal(codec.Decode(stored));
}

// "-" and --name come together, and standard input holds one of the member
// and the passphrase at most.
bool StandardInputNamed(const EditOptions& options) {
    const bool fromStdin =
        std::count(options.items.begin(), options.items.end(), std::string("-")) > 0;
    if (fromStdin != !options.stdinName.empty()) {
        PrintError(fromStdin ? "'-' reads a member from standard input: give its name with --name"
                             : "--name names the member read from standard input: give '-' too");
        return false;
    }
    if (fromStdin && options.common.passphraseFile == "-") {
        PrintError("standard input cannot hold both a member and the passphrase");
        return false;
    }
    return true;
}

// Adds inputs to the members. A member of the same name is replaced where it
// stands (with any further members of that name). When the names are in byte
// order, as gca create writes them, the new ones take their places in it;
// otherwise, and always in a solid archive, they follow the others.
int Add(const EditOptions& options, ArchiveSession& session, ArchiveLock& lock,
        const std::string& shown) {
    if (!StandardInputNamed(options)) return kExitUsage;
    const fs::path archive = PathFromArgument(options.archive);
    InputCollector collector(options.common.names, options.baseFolder, archive);
    collector.Exclude(options.select.excludes);
    for (const std::string& path : options.items) {
        if (path == "-") {
            if (!collector.AddStandardInput(options.stdinName)) return kExitUsage;
        } else {
            collector.Add(path);
        }
    }
    collector.Sort();
    if (collector.Skipped()) {
        // An edit is done whole or not at all: the files named above are not
        // added, and neither is the rest.
        PrintError(shown, std::to_string(collector.Skipped()) +
                              (collector.Skipped() == 1 ? " file" : " files") +
                              " cannot be added; nothing added, the archive is left as it was");
        return kExitMemberFailed;
    }

    if (session.Reader().IsEncrypted() && session.Passphrase().empty()) {
        // gca never makes such an archive, but it edits one as it stands.
        PrintError(shown,
                   "the archive is enciphered with the format's published default key, which "
                   "keeps nothing secret; the new members are enciphered with it too");
    }
    ArchiveEdit edit(session, archive, shown, options.common, options.verify, &lock);
    edit.SetLevel(options.level);
    std::vector<Member>& members = edit.Members();
    const bool sorted =
        std::is_sorted(members.begin(), members.end(),
                       [](const Member& a, const Member& b) { return a.name < b.name; });
    std::map<ByteString, size_t> position;
    for (size_t i = members.size(); i-- > 0;) position[members[i].name] = i;
    std::vector<bool> dropped(members.size(), false);
    std::vector<Member> added;
    size_t replaced = 0;
    std::vector<std::string> touched;
    NameCodec codec(options.common.names);
    for (const Input& input : collector.Inputs()) {
        auto found = position.find(input.stored);
        if (found == position.end()) {
            added.push_back({-1, input.stored, input.file, input.data, input.spool});
            touched.push_back("added    " + Shown(codec, input.stored));
            continue;
        }
        ++replaced;
        members[found->second] = {-1, input.stored, input.file, input.data, input.spool};
        for (size_t i = found->second + 1; i < members.size(); ++i)
            if (members[i].name == input.stored) dropped[i] = true;
        touched.push_back("replaced " + Shown(codec, input.stored));
    }
    std::vector<Member> result;
    for (size_t i = 0; i < members.size(); ++i)
        if (!dropped[i]) result.push_back(members[i]);
    result.insert(result.end(), added.begin(), added.end());
    // A solid archive's members run through its blocks in table order: new
    // ones at the end let every block already there be copied as it is.
    if (sorted && !session.Reader().IsSolid()) {
        std::stable_sort(result.begin(), result.end(),
                         [](const Member& a, const Member& b) { return a.name < b.name; });
    }
    members = std::move(result);

    const int status = edit.Commit();
    if (edit.Committed()) {
        Summary(options.common, touched, shown,
                std::to_string(added.size()) + " added, " + std::to_string(replaced) + " replaced",
                members.size());
    }
    return status;
}

// Removes the members that the patterns select (as gca extract selects them,
// --exclude included). A pattern that selects nothing is most likely
// mistyped: nothing is deleted.
int Delete(const EditOptions& options, ArchiveSession& session, ArchiveLock& lock,
           const std::string& shown) {
    ArchiveEdit edit(session, PathFromArgument(options.archive), shown, options.common,
                     options.verify, &lock);
    const MemberSelection selection(options.select.patterns, options.select.excludes);
    NameCodec codec(options.common.names);
    bool unmatched = false;
    const std::vector<int32_t> selected =
        selection.Select(session.Reader(), session.Count(), codec, &unmatched);
    if (unmatched) {
        PrintError(shown, "nothing deleted; the archive is left as it was");
        return kExitMemberFailed;
    }
    if (selected.empty()) {
        PrintError(shown, "--exclude leaves out every member the patterns match; nothing deleted");
        return kExitMemberFailed;
    }
    std::vector<bool> take(edit.Members().size(), false);
    for (int32_t index : selected) take[size_t(index)] = true;
    std::vector<Member> kept;
    std::vector<std::string> touched;
    for (const Member& member : edit.Members()) {
        if (!take[size_t(member.index)])
            kept.push_back(member);
        else
            touched.push_back("deleted  " + ShowName(codec.Decode(member.name)));
    }
    const size_t deleted = edit.Members().size() - kept.size();
    edit.Members() = std::move(kept);
    const int status = edit.Commit();
    if (edit.Committed())
        Summary(options.common, touched, shown, std::to_string(deleted) + " deleted",
                edit.Members().size());
    return status;
}

// Gives the member shown as OLD the name NEW; refuses a NEW that another
// member (or OLD itself) already has.
int Rename(const EditOptions& options, ArchiveSession& session, ArchiveLock& lock,
           const std::string& shown) {
    ArchiveEdit edit(session, PathFromArgument(options.archive), shown, options.common,
                     options.verify, &lock);
    NameCodec codec(options.common.names);
    const std::string oldShown = EscapeForTerminal(DecodeUtf8(options.oldName));
    const std::string newShown = EscapeForTerminal(DecodeUtf8(options.newName));
    ByteString stored;
    std::string error;
    if (!EncodeMemberName(codec, DecodeUtf8(options.newName), FolderEntries::Refused, &stored,
                          &error)) {
        PrintError(shown, newShown, "cannot be stored: " + error);
        return kExitMemberFailed;
    }
    const CodePoints wanted = DecodeUtf8(options.oldName);
    std::vector<Member>& members = edit.Members();
    Member* renamed = nullptr;
    for (Member& member : members) {
        if (member.name == stored) {
            PrintError(shown, newShown, "a member of this name exists; nothing renamed");
            return kExitMemberFailed;
        }
        if (!renamed && codec.Decode(member.name) == wanted) renamed = &member;
    }
    if (!renamed) {
        PrintError(shown, "no member named " + oldShown);
        return kExitMemberFailed;
    }
    renamed->name = stored;
    const int status = edit.Commit();
    if (edit.Committed())
        Summary(options.common, {}, shown, oldShown + " renamed to " + newShown, members.size());
    return status;
}

// An edit writes names in the encoding --names gives, so the archive's own
// names must be in it too: a name that does not decode means the archive
// uses another one, and the edit would leave it with names of two encodings.
// False after saying so.
bool NamesDecode(const EditOptions& options, ArchiveSession& session, const std::string& shown) {
    if (options.common.names == NameEncoding::Raw) return true;
    const NameCodec codec(options.common.names);
    for (int32_t i = 0; i < session.Count(); ++i) {
        const CodePoints name = codec.Decode(session.Reader().GetEntryName(i));
        if (std::none_of(name.begin(), name.end(), IsEscapedByte)) continue;
        PrintError(shown, EscapeForTerminal(name),
                   std::string("not ") +
                       (options.common.names == NameEncoding::Utf8 ? "UTF-8" : "Shift-JIS") +
                       ": the archive's names are in another encoding than the edit would "
                       "write (give theirs with --names, or --names raw); nothing changed");
        return false;
    }
    return true;
}

// Takes the archive's edit lock, or says why not; false: the edit ends.
bool LockArchive(const EditOptions& options, ArchiveLock* lock) {
    const fs::path archive = PathFromArgument(options.archive);
    OutputError problem;
    switch (lock->Take(archive, options.wait, &problem)) {
        case ArchiveLock::Outcome::Locked:
        case ArchiveLock::Outcome::Missing:  // for the reader to report
            return true;
        case ArchiveLock::Outcome::Busy:
            PrintError(ShowPath(archive),
                       "another edit of this archive is in progress; nothing changed "
                       "(--wait waits for it to end)");
            return false;
        case ArchiveLock::Outcome::Failed:
            break;
    }
    if (!Interrupt::Requested())
        PrintError(ShowPath(archive), "cannot lock the archive for the edit: " + problem.text);
    return false;
}

// The archive an edit replaces must be a regular GCA archive under its own
// name, never a link, and no other edit may have it: the lock is held from
// before the archive is read until the edited one has taken its place.
// Interrupts end the edit cleanly from here on.
int RunEdit(const EditOptions& options,
            int (*edit)(const EditOptions&, ArchiveSession&, ArchiveLock&, const std::string&)) {
    if (!MayEditArchive(PathFromArgument(options.archive))) return kExitUsage;
    Interrupt::Install();
    AllocatorSettings::ForParallelCoding();
    ArchiveLock lock;
    if (!LockArchive(options, &lock))
        return Interrupt::Requested() ? Interrupt::ExitStatus() : kExitUsage;
    const SessionOptions session{options.common.passphraseFile, options.common.names, true};
    const int status = WithArchive(options.archive, session,
                                   [&](ArchiveSession& session, const std::string& shown) {
                                       if (!NamesDecode(options, session, shown)) return kExitUsage;
                                       return edit(options, session, lock, shown);
                                   });
    return Interrupt::Requested() ? Interrupt::ExitStatus() : status;
}

}  // namespace

int RunAdd(const EditOptions& options) {
    return RunEdit(options, Add);
}

int RunDelete(const EditOptions& options) {
    return RunEdit(options, Delete);
}

int RunRename(const EditOptions& options) {
    return RunEdit(options, Rename);
}

}  // namespace duv
