#include "tool/ArchiveEdit.h"

#include <memory>
#include <system_error>

#include "archive/ArchiveFormat.h"
#include "output/SafeFolder.h"
#include "output/SystemPath.h"
#include "tool/ArchiveCheck.h"
#include "tool/Diagnostics.h"
#include "tool/Interrupt.h"
#include "tool/NativePath.h"
#include "tool/PassphraseSource.h"
#include "tool/ProgressBar.h"
#include "tool/Terminal.h"
#include "tool/TextEscape.h"
#include "writer/PackedMembers.h"
#include "writer/TemporaryFile.h"

namespace duv {
namespace fs = std::filesystem;

namespace {

// The reader writes a decoded member through a Stream; the spool is a
// ByteSink that throws when the disk refuses, which the reader would not
// expect: a short count turns it into its own short-write error, and the
// spool's own error (a full disk, an interrupt) is kept to be reported.
class SpoolStream : public Stream {
  public:
    explicit SpoolStream(TemporaryFile& file) : file(file) {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        try {
            file.Write(static_cast<const uint8_t*>(source), count);
            return count;
        } catch (const WriterError& e) {
            failure = e.what();
            return 0;
        }
    }
    int32_t Seek(uint64_t) override { return 0; }
    int64_t Tell() override { return int64_t(file.Written()); }
    // Why the spool refused a write; empty when it never did.
    const std::string& Failure() const { return failure; }

  private:
    TemporaryFile& file;
    std::string failure;
};

}  // namespace

ArchiveEdit::ArchiveEdit(ArchiveSession& session, fs::path archive, std::string shown,
                         const CommonOptions& common, bool verify)
    : session(session),
      archive(std::move(archive)),
      shown(std::move(shown)),
      common(common),
      verify(verify) {
    for (int32_t i = 0; i < session.Count(); ++i)
        members.push_back({i, session.Reader().GetEntryName(i), {}, {}});
}

WriterOptions ArchiveEdit::OptionsFromArchive() {
    GcaArchive& reader = session.Reader();
    const HeaderInfo header = reader.GetHeaderInfo();
    WriterOptions options;
    if (header.variant == '3') {
        options.variant = ArchiveVariant::Gca3;
        options.solid = reader.IsSolid() != 0;
        // Its member data always start at offset 16, behind a forwarding header.
        options.forward = true;
        options.compressHeader = (header.headerFlags & kGca3HeaderCompressed) != 0;
        options.encipherHeader = (header.headerFlags & kGca3HeaderEnciphered) != 0;
    } else {
        options.variant = header.variant == '1' ? ArchiveVariant::Gca1 : ArchiveVariant::Gca0;
        options.forward = header.forwarded;
        options.compressHeader = (header.headerFlags & kHeaderCompressed) != 0;
        options.checksumHeader = (header.headerFlags & kHeaderChecksummed) != 0;
        options.encipherHeader = (header.headerFlags & kHeaderEnciphered) != 0;
    }
    options.compressData = reader.IsCompressed() != 0;
    options.checksumData = reader.IsChecksummed() != 0;
    options.encryptData = reader.IsEncrypted() != 0;
    if (options.variant != ArchiveVariant::Gca3 && session.Count() == 0) {
        // GCA0/GCA1 keep the data flags in the entries alone, and there are
        // none: take them as gca create sets them beside such a header.
        options.compressData = options.compressHeader;
        options.checksumData = true;
        options.encryptData = options.encipherHeader;
    }
    options.passphrase = session.Passphrase();
    return options;
}

bool ArchiveEdit::RefusedName(const WriterOptions& options) {
    const bool solid = options.variant == ArchiveVariant::Gca1 || options.solid;
    if (!options.encipherHeader || !options.encryptData || solid) return false;
    NameCodec codec(common.names);
    for (const Member& member : members) {
        if (member.name != ByteString(kHeaderKeySuffix)) continue;
        PrintError(shown, EscapeForTerminal(codec.Decode(member.name)),
                   "refused: a member of this name would be enciphered with the key stream of "
                   "the archive's enciphered header");
        return true;
    }
    return false;
}

bool ArchiveEdit::Prepare(std::vector<WriterMember>& out, bool packed) {
    std::vector<PackedMember> old;
    if (packed) old = PackedMembersOf(session.Reader(), LibraryPath(archive), session.Passphrase());
    // The framing check, which costs nothing: every packed range that stays
    // must lie inside the file.
    std::error_code ec;
    const uint64_t fileSize = fs::file_size(archive, ec);
    for (const Member& member : members) {
        if (member.index < 0 || !packed || ec) continue;
        const PackedMember& range = old[size_t(member.index)];
        if (range.offset <= fileSize && range.packedSize <= fileSize - range.offset) continue;
        PrintError(shown,
                   EscapeForTerminal(
                       NameCodec(common.names).Decode(session.Reader().GetEntryName(member.index))),
                   "damaged data (its packed bytes run past the end of the file)");
        return false;
    }
    for (const Member& member : members) {
        WriterMember m;
        m.name = member.name;
        if (member.index < 0 && member.file.empty()) {
            m.data = member.data;  // read from standard input
        } else if (member.index < 0) {
            m.sourcePath = LibraryPath(member.file);
        } else {
            const EntryInfo info = session.Reader().GetEntryInfo(member.index);
            m.carried[0] = info.carried1;
            m.carried[1] = info.carried2;
            m.carried[2] = info.carried3;
            if (packed) m.packed = old[size_t(member.index)];
        }
        out.push_back(std::move(m));
    }
    return true;
}

bool ArchiveEdit::Spool(TemporaryFile& spool, std::vector<WriterMember>& out) {
    NameCodec codec(common.names);
    SpoolStream stream(spool);
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].index < 0) continue;
        const uint64_t start = spool.Written();
        std::string detail;
        const MemberOutcome outcome = session.Extract(members[i].index, &stream, &detail);
        // The spool failing is no fault of the member: it ends the edit as
        // the archive's own temporaries failing would.
        if (!stream.Failure().empty()) throw WriterError(stream.Failure());
        if (outcome != MemberOutcome::Ok) {
            std::string text = DescribeOutcome(outcome);
            if (!detail.empty()) text += " (" + detail + ")";
            PrintError(
                shown,
                EscapeForTerminal(codec.Decode(session.Reader().GetEntryName(members[i].index))),
                text);
            return false;
        }
        out[i].sourcePath = LibraryPath(spool.TemporaryPath());
        out[i].sourceOffset = start;
        out[i].sourceLength = spool.Written() - start;
    }
    spool.Finish();
    return true;
}

bool ArchiveEdit::CheckWritten(const fs::path& temporary, std::string* error) {
    const CheckResult result = CheckArchive(temporary, session.Passphrase());
    NameCodec codec(common.names);
    if (!result.opened) {
        *error = "the archive just written does not open: " + result.openError;
        return false;
    }
    for (const CheckFailure& failure : result.failures)
        PrintError(shown, EscapeForTerminal(codec.Decode(failure.name)), failure.text);
    if (result.failures.empty()) return true;
    checkFailed = true;
    *error = std::to_string(result.failures.size()) + " member" +
             (result.failures.size() == 1 ? "" : "s") + " failed the check";
    return false;
}

int ArchiveEdit::Commit() {
    WriterOptions options = OptionsFromArchive();
    if (RefusedName(options)) return kExitMemberFailed;
    const bool solid = options.variant == ArchiveVariant::Gca1 || options.solid;
    const std::string unchanged = "; the archive is left as it was";

    ProgressBar bar(!common.quiet && IsTerminal(stderr));
    SetActiveProgressBar(&bar);
    struct Detach {
        ~Detach() { SetActiveProgressBar(nullptr); }
    } detach;
    std::string error;
    bool written = false;
    try {
        std::vector<WriterMember> list;
        if (!Prepare(list, !solid)) {
            PrintError(shown, "a member that stays is damaged" + unchanged);
            return kExitMemberFailed;
        }
        std::unique_ptr<TemporaryFile> spool;
        if (solid) {
            // Beside the archive, through the same folder the writer uses.
            const fs::path target = PathFromSystemBytes(LibraryPath(archive));
            SafeFolder folder;
            OutputError problem;
            if (!SafeFolder::Open(target.has_parent_path() ? target.parent_path() : fs::path("."),
                                  false, &folder, &problem)) {
                throw WriterError(problem.text);
            }
            spool = std::make_unique<TemporaryFile>(folder, target.filename().native());
            if (!Spool(*spool, list)) {
                PrintError(shown, "a member that stays cannot be decoded" + unchanged);
                return kExitMemberFailed;
            }
        }
        // The old archive is read through its own handles from here on; the
        // reader lets go of it, so that the new one may take its name.
        session.Reader().CloseArchive();
        options.progress = [&bar](uint64_t done, uint64_t total) { bar.Update(done, total); };
        options.warning = [this](const std::string& path, const std::string& text) {
            ++changed;
            PrintError(ShowPath(PathFromSystemBytes(path)), text);
        };
        GcaWriter::CommitCheck check = nullptr;
        if (!solid && verify) {
            check = [this, &bar](const fs::path& temporary, std::string* why) {
                bar.Clear();
                return CheckWritten(temporary, why);
            };
        }
        written = GcaWriter(options).Write(LibraryPath(archive), list, &error, check);
    } catch (const std::exception& e) {
        error = e.what();
    }
    Wipe(options.passphrase);
    bar.Clear();
    if (Interrupt::Requested()) {
        // Writes failed from the first interrupt on and nothing was renamed:
        // the old archive stands as it was, the temporaries are gone.
        PrintError(shown, "interrupted" + unchanged);
        return Interrupt::ExitStatus();
    }
    committed = written;
    if (written) return changed ? kExitMemberFailed : kExitOk;
    if (checkFailed) {
        PrintError(shown, error + unchanged);
        return kExitMemberFailed;
    }
    PrintError(shown,
               "cannot write the archive: " + EscapeForTerminal(DecodeUtf8(error)) + unchanged);
    return kExitUsage;
}

}  // namespace duv
