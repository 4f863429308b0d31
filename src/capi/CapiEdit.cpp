// The edits: the session's rewrite (src/session/ArchiveRewrite) of an
// archive opened from a path, then the archive opened again.
#include <algorithm>

#include "capi/CapiArchive.h"
#include "capi/CapiMembers.h"
#include "session/ArchiveRewrite.h"
#include "session/MemberRun.h"
#include "session/PassphraseKey.h"
#include "text/NativePath.h"

namespace duv::capi {
namespace {

// Lists the present members in archive order, each with its index and stored name. The edits start
// from this list and alter it: gca_add appends, gca_delete leaves entries out, gca_rename changes
// one name.
std::vector<RewriteMember> Kept(gca_archive& archive) {
    std::vector<RewriteMember> list;
    for (size_t i = 0; i < archive.stored.size(); ++i) {
        RewriteMember& m = list.emplace_back();
        m.index = int32_t(i);
        m.name = archive.stored[i];
    }
    return list;
}

// Writes the archive anew from list and opens it again, so indices from before the edit may no
// longer fit: with members 0, 1 and 2, deleting 1 turns the old 2 into 1.
gca_error Rewrite(gca_archive& archive, const std::vector<RewriteMember>& list, int level) {
    // The random-access reader goes first, since it works on the file about to be rewritten.
    archive.DropReader();
    RewriteSettings settings;
    settings.path = LibraryPath(archive.path);
    settings.passphrase = archive.session->Passphrase();
    // Level 0, which gca_delete and gca_rename pass, keeps the default in RewriteSettings.
    if (level > 0) settings.level = std::min(level, 9);
    settings.threads = DefaultThreadCount();
    std::string failure;
    // Keeps the first member failure only; it serves as the message when the result has no error
    // text of its own.
    settings.memberFailure = [&failure](const ByteString&, const std::string& text) {
        if (failure.empty()) failure = text;
    };
    ArchiveSession& session = *archive.session;
    // Member data is decoded through the open session, so the session must stay in place until
    // RewriteArchive returns. The reference is not used after Open below.
    settings.decode = [&session](int32_t index, Stream* out, std::string* why) {
        std::string detail;
        const MemberOutcome outcome = session.Extract(index, out, &detail);
        if (outcome == MemberOutcome::Ok) return true;
        *why = DescribeOutcome(outcome);
        if (!detail.empty()) *why += " (" + detail + ")";
        return false;
    };
    const RewriteResult result = RewriteArchive(session.Reader(), list, settings);
    Wipe(settings.passphrase);
    archive.message = result.error.empty() ? failure : result.error;
    // Copied because Open may change archive.message. The failing outcomes put this text back, so
    // the caller reads why the edit failed and not how the reopening went.
    const std::string message = archive.message;
    // The reader let go of the file: open what now stands under the name.
    const gca_error reopened = archive.Open();
    switch (result.outcome) {
        case RewriteOutcome::Written:
            return reopened;
        case RewriteOutcome::RefusedName:
            archive.message = message;
            return GCA_ERROR_UNSAFE_NAME;
        case RewriteOutcome::Damaged:
        case RewriteOutcome::CheckFailed:
            archive.message = message;
            return GCA_ERROR_DAMAGED;
        case RewriteOutcome::WriteFailed:
            break;
    }
    archive.message = message;
    return GCA_ERROR_IO;
}

bool Editable(const gca_archive* archive) {
    return archive && archive->session;
}

}  // namespace
}  // namespace duv::capi

using namespace duv;
using namespace duv::capi;

extern "C" {

gca_error gca_add(gca_archive* archive, const gca_new_member* members, size_t count, int level) {
    if (!Editable(archive) || (!members && count) || level < 0 || level > 9)
        return GCA_ERROR_INVALID_ARGUMENT;
    // An archive opened from a source has no path, so there is no file to rewrite.
    if (archive->path.empty()) return GCA_ERROR_UNSUPPORTED;
    return Guard(&archive->message, [&] {
        std::vector<WriterMember> added;
        const gca_error made = NewMembers(members, count, archive->names, &added);
        if (made != GCA_OK) return made;
        std::vector<RewriteMember> list = Kept(*archive);
        // New members stand after the kept ones in the list.
        for (WriterMember& w : added) {
            RewriteMember& m = list.emplace_back();
            m.name = std::move(w.name);
            m.sourcePath = std::move(w.sourcePath);
            m.data = std::move(w.data);
        }
        return Rewrite(*archive, list, level);
    });
}

gca_error gca_delete(gca_archive* archive, const size_t* indices, size_t count) {
    if (!Editable(archive) || (!indices && count)) return GCA_ERROR_INVALID_ARGUMENT;
    if (archive->path.empty()) return GCA_ERROR_UNSUPPORTED;
    // Flags by old index, so naming a member twice deletes it once, and one index out of range
    // refuses the whole call before any rewriting. With three members, indices {1, 1} give the
    // flags 0, 1, 0.
    std::vector<bool> gone(archive->stored.size(), false);
    for (size_t k = 0; k < count; ++k) {
        if (indices[k] >= gone.size()) return GCA_ERROR_INVALID_ARGUMENT;
        gone[indices[k]] = true;
    }
    return Guard(&archive->message, [&] {
        std::vector<RewriteMember> list;
        for (RewriteMember& m : Kept(*archive))
            if (!gone[size_t(m.index)]) list.push_back(std::move(m));
        return Rewrite(*archive, list, 0);
    });
}

gca_error gca_rename(gca_archive* archive, size_t index, const char* new_name) {
    if (!Editable(archive) || !new_name || index >= archive->stored.size())
        return GCA_ERROR_INVALID_ARGUMENT;
    if (archive->path.empty()) return GCA_ERROR_UNSUPPORTED;
    return Guard(&archive->message, [&] {
        std::vector<RewriteMember> list = Kept(*archive);
        // Changes the name in the copied list; archive->stored is untouched if the name is
        // refused.
        const gca_error named = StoredName(new_name, archive->names, &list[index].name);
        if (named != GCA_OK) return named;
        return Rewrite(*archive, list, 0);
    });
}

}  // extern "C"
