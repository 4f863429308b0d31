#include "writer/GcaWriter.h"

#include <algorithm>
#include <utility>

#include "archive/ArchiveFormat.h"
#include "output/SafeFolder.h"
#include "output/SystemPath.h"
#include "writer/ArchiveLayout.h"
#include "writer/ByteSink.h"
#include "writer/DataAreaWriter.h"
#include "writer/MemberSource.h"
#include "writer/SpoolSink.h"
#include "writer/TemporaryFile.h"

namespace duv {

namespace {

bool IsSolid(const WriterOptions& options) {
    return options.variant == ArchiveVariant::Gca1 ||
           (options.variant == ArchiveVariant::Gca3 && options.solid);
}

void Validate(const WriterOptions& options) {
    if (options.blockSize == 0 || options.blockSize > kMaxBwtLength) {
        throw WriterError("block size must be 1 to " + std::to_string(kMaxBwtLength) + " bytes");
    }
    if (options.variant == ArchiveVariant::Gca0 && options.solid) {
        throw WriterError("a GCA0 archive is never solid: use GCA1 or GCA3");
    }
}

std::vector<uint8_t> BuildHeaderFor(const WriterOptions& options,
                                    const std::vector<EntryRecord>& records,
                                    const std::vector<ByteString>& names) {
    HeaderSettings settings;
    settings.compress = options.compressHeader;
    settings.checksum = options.checksumHeader;
    settings.encipher = options.encipherHeader;
    settings.passphrase = options.passphrase;
    settings.encoder = options.encoder;
    settings.blockSize = options.blockSize;
    const int32_t count = int32_t(records.size());
    if (options.variant == ArchiveVariant::Gca3) {
        const uint32_t dataFlags = (options.compressData ? kGca3DataCompressed : 0) |
                                   (options.encryptData ? kGca3DataEncrypted : 0) |
                                   (IsSolid(options) ? kGca3Solid : 0);
        return BuildGca3Header(dataFlags, count, BuildGca3EntryTable(records, names), settings);
    }
    const uint32_t magic = IsSolid(options) ? kMagicSolid : kMagicOrdinary;
    return BuildFixedHeader(magic, count, BuildEntryTable(records, names), settings);
}

std::vector<ByteString> NamesOf(const std::vector<WriterMember>& members) {
    std::vector<ByteString> names;
    names.reserve(members.size());
    for (const WriterMember& member : members) names.push_back(member.name);
    return names;
}

// Readers take the member data of a "GCA3" archive from offset 16, which is
// inside the header unless a forwarding header stands in front of it.
void CheckDataPlace(const WriterOptions& options, uint64_t dataBytes) {
    if (options.variant == ArchiveVariant::Gca3 && !options.forward && dataBytes != 0) {
        throw WriterError("a GCA3 archive with member data needs the forwarding header");
    }
}

// Rejects what the header could not hold before any data are written.
void CheckMembers(const WriterOptions& options, const std::vector<WriterMember>& members) {
    std::vector<uint8_t> scratch;
    for (const WriterMember& member : members) {
        scratch.clear();
        if (options.variant == ArchiveVariant::Gca3) {
            AppendGca3Name(scratch, member.name);
        } else {
            AppendName(scratch, member.name);
        }
    }
    if (members.size() > size_t(INT32_MAX) / kEntryRecordBytes) {
        throw WriterError("too many members");
    }
    // A non-solid member's key is the passphrase followed by its name, the
    // header's the passphrase followed by "Bodkin": a member of that name
    // would be enciphered with the header's key stream, and either would
    // give the other away.
    if (options.encipherHeader && options.encryptData && !IsSolid(options)) {
        for (const WriterMember& member : members) {
            if (member.name == kHeaderKeySuffix) {
                throw WriterError(std::string("a member named \"") + kHeaderKeySuffix +
                                  "\" cannot be stored in an archive whose header is "
                                  "enciphered: its key would be the header's");
            }
        }
    }
    // Two members of one name would be extracted onto one file, and a lookup
    // by name finds only one of them.
    std::vector<const ByteString*> names;
    names.reserve(members.size());
    for (const WriterMember& member : members) names.push_back(&member.name);
    std::sort(names.begin(), names.end(),
              [](const ByteString* a, const ByteString* b) { return *a < *b; });
    for (size_t i = 1; i < names.size(); ++i) {
        if (*names[i] == *names[i - 1] && !options.allowDuplicateNames)
            throw WriterError("two members have the same name");
    }
    // Only a "GCA3" archive without the forwarding header has no place for
    // data; taking the sizes opens every file, so no other archive asks.
    if (options.variant == ArchiveVariant::Gca3 && !options.forward) {
        for (const WriterMember& member : members) {
            if (MemberSource::ExpectedSize(member) != 0) CheckDataPlace(options, 1);
        }
    }
}

}  // namespace

GcaWriter::GcaWriter(WriterOptions options) : options(std::move(options)) {}

std::vector<uint8_t> GcaWriter::WriteToMemory(const std::vector<WriterMember>& members) {
    const Parts parts = WriteParts(members);
    return Assemble(BuildHeader(parts), parts.data);
}

GcaWriter::Parts GcaWriter::WriteParts(const std::vector<WriterMember>& members) {
    Validate(options);
    CheckMembers(options, members);
    Parts parts;
    VectorSink sink(parts.data);
    parts.records = DataAreaWriter(options, IsSolid(options), sink).Write(members);
    CheckDataPlace(options, parts.data.size());
    parts.names = NamesOf(members);
    return parts;
}

std::vector<uint8_t> GcaWriter::BuildHeader(const Parts& parts) const {
    return BuildHeaderFor(options, parts.records, parts.names);
}

std::vector<uint8_t> GcaWriter::Assemble(const std::vector<uint8_t>& header,
                                         const std::vector<uint8_t>& data) const {
    std::vector<uint8_t> archive;
    VectorSink out(archive);
    if (options.forward) {
        out.Write(BuildForwardHeader(kForwardHeaderBytes + data.size()));
        out.Write(data);
        out.Write(header);
    } else {
        out.Write(header);
        out.Write(data);
    }
    return archive;
}

bool GcaWriter::Write(const std::string& path, const std::vector<WriterMember>& members,
                      std::string* error, const CommitCheck& check) {
    try {
        Validate(options);
        CheckMembers(options, members);
        const std::filesystem::path target = PathFromSystemBytes(path);
        SafeFolder folder;
        OutputError problem;
        const std::filesystem::path parent =
            target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
        if (!SafeFolder::Open(parent, false, &folder, &problem)) {
            throw WriterError("cannot write " + path + ": " + problem.text);
        }
        TemporaryFile archive(folder, target.filename().native());
        if (options.access) archive.KeepAccess(*options.access);
        if (options.forward) {
            // Data stream straight into the archive; the real header follows them.
            archive.Write(BuildForwardHeader(0));
            const auto records = DataAreaWriter(options, IsSolid(options), archive).Write(members);
            archive.Patch(0, BuildForwardHeader(archive.Written()));
            archive.Write(BuildHeaderFor(options, records, NamesOf(members)));
        } else {
            // The header holds the sizes and CRCs, so the data wait in a spool.
            SpoolSink data(folder, target);
            const auto records = DataAreaWriter(options, IsSolid(options), data).Write(members);
            CheckDataPlace(options, data.Written());
            archive.Write(BuildHeaderFor(options, records, NamesOf(members)));
            data.CopyTo(archive);
        }
        if (check) {
            archive.Finish();
            std::string refusal;
            if (!check(archive.TemporaryPath(), &refusal)) throw WriterError(refusal);
        }
        archive.Commit(options.replaceExisting);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace duv
