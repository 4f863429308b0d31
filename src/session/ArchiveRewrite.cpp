#include "session/ArchiveRewrite.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "archive/ArchiveFormat.h"
#include "archive/BlockIndex.h"
#include "output/AtomicFile.h"
#include "output/CleanupRegistry.h"
#include "output/SafeFolder.h"
#include "output/SystemPath.h"
#include "session/ArchiveCheck.h"
#include "session/PassphraseKey.h"
#include "text/NativePath.h"
#include "writer/CompressionLevel.h"
#include "writer/PackedMembers.h"
#include "writer/SpoolSink.h"

namespace duv {
namespace fs = std::filesystem;

namespace {

// The reader writes a decoded member through a Stream; the spool is a
// ByteSink that throws when the disk refuses, which the reader would not
// expect: a short count turns it into its own short-write error, and the
// spool's own error (a full disk, an interrupt) is kept to be reported.
class SpoolStream : public Stream {
  public:
    explicit SpoolStream(SpoolSink& file) : file(file) {}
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
    SpoolSink& file;
    std::string failure;
};

// One rewrite: the steps share the reader, the members and the settings.
class Rewrite {
  public:
    Rewrite(GcaArchive& reader, const std::vector<RewriteMember>& members,
            const RewriteSettings& settings)
        : reader(reader), members(members), settings(settings) {}

    RewriteResult Run();

  private:
    WriterOptions OptionsFromArchive();
    bool RefusedName(const WriterOptions& options);
    bool Prepare(std::vector<WriterMember>& out, bool packed);
    void PlanSolid(WriterOptions& options, std::vector<WriterMember>& out);
    bool Spool(SpoolSink& spool, std::vector<WriterMember>& out);
    bool SpoolInOneRun(SpoolSink& spool, std::vector<WriterMember>& out);
    bool NeedsDecoding(size_t i, const std::vector<WriterMember>& out) const;
    bool TakeSpooled(size_t i, SpoolSink& spool, uint64_t start, uint64_t length,
                     std::vector<WriterMember>& out);
    bool CheckWritten(const fs::path& temporary, std::string* error);
    void Fail(const ByteString& name, const std::string& text) {
        if (settings.memberFailure) settings.memberFailure(name, text);
    }

    GcaArchive& reader;
    const std::vector<RewriteMember>& members;
    const RewriteSettings& settings;
    bool checkFailed = false;
};

WriterOptions Rewrite::OptionsFromArchive() {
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
    if (options.variant != ArchiveVariant::Gca3 && reader.GetEntryCount() <= 0) {
        // GCA0/GCA1 keep the data flags in the entries alone, and there are
        // none: take them as gca create sets them beside such a header.
        options.compressData = options.compressHeader;
        options.checksumData = true;
        options.encryptData = options.encipherHeader;
    }
    if (settings.level && *settings.level != kStoreLevel && options.compressData) {
        // The level picks the blocks; whether there are blocks is the archive's.
        options.blockSize = BlockSizeForLevel(*settings.level);
        options.encoder = EncoderOptionsForLevel(*settings.level);
    }
    // The edited archive is the old one to whoever may use it.
    FileAccess access;
    if (AccessOfFile(PathFromSystemBytes(settings.path), &access)) options.access = access;
    options.threads = settings.threads ? settings.threads : 1;
    options.passphrase = settings.passphrase;
    options.progress = settings.progress;
    options.warning = settings.warning;
    return options;
}

bool Rewrite::RefusedName(const WriterOptions& options) {
    const bool solid = options.variant == ArchiveVariant::Gca1 || options.solid;
    if (!options.encipherHeader || !options.encryptData || solid) return false;
    for (const RewriteMember& member : members) {
        if (member.name != ByteString(kHeaderKeySuffix)) continue;
        Fail(member.name,
             "refused: a member of this name would be enciphered with the key stream of "
             "the archive's enciphered header");
        return true;
    }
    return false;
}

bool Rewrite::Prepare(std::vector<WriterMember>& out, bool packed) {
    std::vector<PackedMember> old;
    if (packed) old = PackedMembersOf(reader, settings.path, settings.passphrase);
    // The framing check, which costs nothing: every packed range that stays
    // must lie inside the file.
    std::error_code ec;
    const uint64_t fileSize = fs::file_size(PathFromSystemBytes(settings.path), ec);
    for (const RewriteMember& member : members) {
        if (member.index < 0 || !packed || ec) continue;
        const PackedMember& range = old[size_t(member.index)];
        if (range.offset <= fileSize && range.packedSize <= fileSize - range.offset) continue;
        Fail(reader.GetEntryName(member.index),
             "damaged data (its packed bytes run past the end of the file)");
        return false;
    }
    for (const RewriteMember& member : members) {
        WriterMember m;
        m.name = member.name;
        if (member.index < 0 && member.spool) {
            m.spool = member.spool;
            m.sourceOffset = member.sourceOffset;
            m.sourceLength = member.sourceLength;
        } else if (member.index < 0 && member.sourcePath.empty()) {
            m.data = member.data;
        } else if (member.index < 0) {
            m.sourcePath = member.sourcePath;
        } else {
            const EntryInfo info = reader.GetEntryInfo(member.index);
            m.carried[0] = info.carried1;
            m.carried[1] = info.carried2;
            m.carried[2] = info.carried3;
            if (packed) m.packed = old[size_t(member.index)];
        }
        out.push_back(std::move(m));
    }
    return true;
}

// A solid archive's members run through its blocks in table order, so the
// blocks that hold only members which stay, in their places at the front of
// the table, are copied as they are: all of them when members are renamed
// or added at the end, those before the first block with a changed member
// otherwise. A member that runs from the copied blocks into the first coded
// one keeps its size and CRC-32 and has only its rest coded again. Nothing
// is copied when the blocks do not cover the members exactly (damage, which
// decoding then reports) or cannot be scanned.
void Rewrite::PlanSolid(WriterOptions& options, std::vector<WriterMember>& out) {
    const int32_t count = reader.GetEntryCount();
    size_t kept = 0;  // members that stay in their places at the front
    while (kept < members.size() && int32_t(kept) < count && members[kept].index == int32_t(kept))
        ++kept;
    if (kept == 0) return;
    std::shared_ptr<const BlockIndex> index;
    try {
        if (reader.BuildSolidIndex(false) == 1) index = reader.SolidIndex();
    } catch (...) {
        return;
    }
    std::vector<uint64_t> start(size_t(count) + 1, 0);
    for (int32_t i = 0; i < count; ++i)
        start[size_t(i) + 1] = start[size_t(i)] + reader.GetEntryInfo(i).size;
    if (!index || !index->Complete() || index->DecodedSize() != start.back() ||
        index->BlockCount() == 0)
        return;
    // The first block that is coded again, and where its bytes begin.
    const size_t first =
        int32_t(kept) == count ? index->BlockCount() : index->FindBlock(start[kept]);
    const uint64_t dataStart = reader.GetDataAreaStart();
    uint64_t end, cut;
    if (first < index->BlockCount()) {
        end = index->Block(first).filePosition;
        cut = index->Block(first).decodedOffset;
    } else {
        const BlockEntry& last = index->Block(index->BlockCount() - 1);
        end = last.filePosition + last.headerSize + last.packedSize;
        cut = index->DecodedSize();
    }
    if (cut == 0 || end <= dataStart) return;
    options.solidPrefix = SolidPrefix{settings.path, dataStart, end - dataStart, cut};
    for (size_t i = 0; i < kept && start[i] < cut; ++i) {
        const EntryInfo info = reader.GetEntryInfo(int32_t(i));
        out[i].prefixed = PrefixedMember{info.size, info.crc, std::min(info.size, cut - start[i])};
    }
}

bool Rewrite::NeedsDecoding(size_t i, const std::vector<WriterMember>& out) const {
    if (members[i].index < 0) return false;
    const std::optional<PrefixedMember>& prefixed = out[i].prefixed;
    return !prefixed || prefixed->inPrefix != prefixed->size;  // else all in copied blocks
}

bool Rewrite::TakeSpooled(size_t i, SpoolSink& spool, uint64_t start, uint64_t length,
                          std::vector<WriterMember>& out) {
    // Of a member that begins in the copied blocks only the rest.
    const std::optional<PrefixedMember>& prefixed = out[i].prefixed;
    const uint64_t skip = prefixed ? prefixed->inPrefix : 0;
    if (length < skip) {
        Fail(reader.GetEntryName(members[i].index), "damaged data (shorter than its entry)");
        return false;
    }
    out[i].spool = spool.File();
    out[i].sourceOffset = start + skip;
    out[i].sourceLength = length - skip;
    return true;
}

// The members that are coded again, decoded in one run through the blocks
// from the first one they need, in table order.
bool Rewrite::SpoolInOneRun(SpoolSink& spool, std::vector<WriterMember>& out) {
    std::vector<int32_t> wanted;
    for (size_t i = 0; i < members.size(); ++i)
        if (NeedsDecoding(i, out)) wanted.push_back(members[i].index);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty()) return true;
    const size_t count = size_t(reader.GetEntryCount());
    std::vector<uint64_t> begin(count, UINT64_MAX), length(count, 0);
    int32_t current = -1;
    auto close = [&] {
        if (current >= 0) length[size_t(current)] = spool.Written() - begin[size_t(current)];
    };
    SpoolStream stream(spool);
    int32_t failed = -1;
    std::string why;
    const bool decoded = settings.decodeRun(
        wanted, &stream,
        [&](int32_t index) {
            close();
            current = index;
            begin[size_t(index)] = spool.Written();
        },
        &failed, &why);
    close();
    if (!stream.Failure().empty()) throw WriterError(stream.Failure());
    if (cleanup::StopRequested()) throw WriterError("interrupted");
    if (!decoded) {
        Fail(reader.GetEntryName(failed), why);
        return false;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (!NeedsDecoding(i, out)) continue;
        const size_t j = size_t(members[i].index);
        if (begin[j] == UINT64_MAX) {
            Fail(reader.GetEntryName(members[i].index), "was not decoded");
            return false;
        }
        if (!TakeSpooled(i, spool, begin[j], length[j], out)) return false;
    }
    return true;
}

bool Rewrite::Spool(SpoolSink& spool, std::vector<WriterMember>& out) {
    if (settings.decodeRun) return SpoolInOneRun(spool, out);
    SpoolStream stream(spool);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!NeedsDecoding(i, out)) continue;
        const uint64_t start = spool.Written();
        std::string why;
        const bool decoded = settings.decode(members[i].index, &stream, &why);
        // The spool failing is no fault of the member: it ends the rewrite
        // as the archive's own temporaries failing would.
        if (!stream.Failure().empty()) throw WriterError(stream.Failure());
        if (!decoded) {
            Fail(reader.GetEntryName(members[i].index), why);
            return false;
        }
        if (!TakeSpooled(i, spool, start, spool.Written() - start, out)) return false;
    }
    return true;
}

bool Rewrite::CheckWritten(const fs::path& temporary, std::string* error) {
    if (settings.beforeCheck) settings.beforeCheck();
    const CheckResult result = CheckArchive(temporary, settings.passphrase);
    if (!result.opened) {
        *error = "the archive just written does not open: " + result.openError;
        return false;
    }
    for (const CheckFailure& failure : result.failures) Fail(failure.name, failure.text);
    if (result.failures.empty()) return true;
    checkFailed = true;
    *error = std::to_string(result.failures.size()) + " member" +
             (result.failures.size() == 1 ? "" : "s") + " failed the check";
    return false;
}

RewriteResult Rewrite::Run() {
    WriterOptions options = OptionsFromArchive();
    struct WipeOnExit {
        ByteString& secret;
        ~WipeOnExit() { Wipe(secret); }
    } wipe{options.passphrase};
    if (RefusedName(options))
        return {RewriteOutcome::RefusedName, "a member name cannot be stored"};
    const bool solid = options.variant == ArchiveVariant::Gca1 || options.solid;
    std::string error;
    try {
        std::vector<WriterMember> list;
        if (!Prepare(list, !solid))
            return {RewriteOutcome::Damaged, "a member that stays is damaged"};
        std::unique_ptr<SpoolSink> spool;
        if (solid) {
            // Beside the archive, through the same folder the writer uses.
            const fs::path target = PathFromSystemBytes(settings.path);
            SafeFolder folder;
            OutputError problem;
            if (!SafeFolder::Open(target.has_parent_path() ? target.parent_path() : fs::path("."),
                                  false, &folder, &problem)) {
                throw WriterError(problem.text);
            }
            PlanSolid(options, list);
            spool = std::make_unique<SpoolSink>(folder, target);
            if (!Spool(*spool, list))
                return {RewriteOutcome::Damaged, "a member that stays cannot be decoded"};
        }
        // The old archive is read through its own handles from here on; the
        // reader lets go of it, so that the new one may take its name.
        reader.CloseArchive();
        // Copied data are not read on the way, a solid archive's blocks no
        // more than an ordinary archive's members: the result is decoded.
        const bool verify = settings.verify;
        GcaWriter::CommitCheck check = nullptr;
        if (verify || settings.beforeReplace) {
            check = [this, verify](const fs::path& temporary, std::string* why) {
                if (verify && !CheckWritten(temporary, why)) return false;
                return !settings.beforeReplace || settings.beforeReplace(why);
            };
        }
        if (GcaWriter(options).Write(settings.path, list, &error, check))
            return {RewriteOutcome::Written, {}};
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (checkFailed) return {RewriteOutcome::CheckFailed, error};
    return {RewriteOutcome::WriteFailed, error};
}

}  // namespace

RewriteResult RewriteArchive(GcaArchive& reader, const std::vector<RewriteMember>& members,
                             const RewriteSettings& settings) {
    return Rewrite(reader, members, settings).Run();
}

}  // namespace duv
