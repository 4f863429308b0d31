// gca list: the members' names, with -v their sizes, packed sizes, CRC-32 and
// ratio, with --json the same for scripts.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "tool/ArchiveSession.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/NativePath.h"
#include "tool/TextEscape.h"

namespace duv {
namespace {

std::string Ratio(uint64_t packed, uint64_t size) {
    if (size == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(packed) / size);
    return text;
}

void PrintPlain(ArchiveSession& session, const NameCodec& codec) {
    GcaArchive& reader = session.Reader();
    for (int32_t i = 0; i < session.Count(); ++i) {
        std::string line = EscapeForTerminal(codec.Decode(reader.GetEntryName(i))) + "\n";
        std::fputs(line.c_str(), stdout);
    }
}

void PrintVerbose(ArchiveSession& session, const NameCodec& codec) {
    GcaArchive& reader = session.Reader();
    const bool solid = reader.IsSolid();
    std::printf("%14s %14s %7s %-8s  %s\n", "Size", "Packed", "Ratio", "CRC-32", "Name");
    uint64_t totalSize = 0, totalPacked = 0;
    for (int32_t i = 0; i < session.Count(); ++i) {
        EntryInfo info = reader.GetEntryInfo(i);
        totalSize += info.size;
        totalPacked += info.packedSize;
        std::string name = EscapeForTerminal(codec.Decode(reader.GetEntryName(i)));
        if (solid) {
            std::printf("%14" PRIu64 " %14s %7s %08" PRIx32 "  %s\n", info.size, "-", "-", info.crc,
                        name.c_str());
        } else {
            std::printf("%14" PRIu64 " %14" PRIu64 " %7s %08" PRIx32 "  %s\n", info.size,
                        info.packedSize, Ratio(info.packedSize, info.size).c_str(), info.crc,
                        name.c_str());
        }
    }
    std::printf("%14s %14s %7s %8s  %s\n", "--------------", "--------------", "-------",
                "--------", "----");
    std::string count =
        std::to_string(session.Count()) + (session.Count() == 1 ? " member" : " members");
    if (solid) {
        std::printf("%14" PRIu64 " %14s %7s %8s  %s\n", totalSize, "-", "-", "", count.c_str());
    } else {
        std::printf("%14" PRIu64 " %14" PRIu64 " %7s %8s  %s\n", totalSize, totalPacked,
                    Ratio(totalPacked, totalSize).c_str(), "", count.c_str());
    }
}

std::string Quote(const CodePoints& text) {
    return "\"" + EscapeForJson(text) + "\"";
}

// Written member by member: an entry table may list millions of members with
// names of up to 8191 bytes, far more than is worth holding as one text.
void PrintJson(ArchiveSession& session, const NameCodec& codec, const std::string& archive) {
    GcaArchive& reader = session.Reader();
    const bool solid = reader.IsSolid();
    auto put = [](const std::string& text) { std::fputs(text.c_str(), stdout); };
    std::string head = "{\n";
    head += "  \"archive\": " + Quote(FileNameText(PathFromArgument(archive))) + ",\n";
    head += "  \"variant\": \"" + VariantName(reader.GetHeaderInfo()) + "\",\n";
    head += std::string("  \"forwarded\": ") +
            (reader.GetHeaderInfo().forwarded ? "true" : "false") + ",\n";
    head += std::string("  \"solid\": ") + (solid ? "true" : "false") + ",\n";
    head += std::string("  \"compressed\": ") + (reader.IsCompressed() ? "true" : "false") + ",\n";
    head +=
        std::string("  \"checksummed\": ") + (reader.IsChecksummed() ? "true" : "false") + ",\n";
    head += std::string("  \"encrypted\": ") + (reader.IsEncrypted() ? "true" : "false") + ",\n";
    head += "  \"members\": [";
    put(head);
    uint64_t totalSize = 0, totalPacked = 0;
    for (int32_t i = 0; i < session.Count(); ++i) {
        EntryInfo info = reader.GetEntryInfo(i);
        totalSize += info.size;
        totalPacked += info.packedSize;
        std::string member = i ? ",\n    {" : "\n    {";
        member += "\"name\": " + Quote(codec.Decode(reader.GetEntryName(i)));
        member += ", \"size\": " + std::to_string(info.size);
        member +=
            ", \"packed_size\": " + (solid ? std::string("null") : std::to_string(info.packedSize));
        member += ", \"crc32\": " + std::to_string(info.crc) + "}";
        put(member);
    }
    put(session.Count() ? "\n  ],\n" : "],\n");
    put("  \"total\": {\"members\": " + std::to_string(session.Count()) +
        ", \"size\": " + std::to_string(totalSize) + ", \"packed_size\": " +
        (solid ? std::string("null") : std::to_string(totalPacked)) + "}\n}\n");
}

}  // namespace

int RunList(const ListOptions& options) {
    return WithArchive(options.archive, options.common.passphraseFile,
                       [&](ArchiveSession& session, const std::string&) {
                           NameCodec codec(options.common.names);
                           if (options.json) {
                               PrintJson(session, codec, options.archive);
                           } else if (options.common.verbose) {
                               PrintVerbose(session, codec);
                           } else {
                               PrintPlain(session, codec);
                           }
                           return kExitOk;
                       });
}

}  // namespace duv
