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

void PrintJson(ArchiveSession& session, const NameCodec& codec, const std::string& archive) {
    GcaArchive& reader = session.Reader();
    const bool solid = reader.IsSolid();
    std::string out = "{\n";
    out += "  \"archive\": " + Quote(FileNameText(PathFromArgument(archive))) + ",\n";
    out += "  \"variant\": \"" + VariantName(reader.GetHeaderInfo()) + "\",\n";
    out += std::string("  \"forwarded\": ") +
           (reader.GetHeaderInfo().forwarded ? "true" : "false") + ",\n";
    out += std::string("  \"solid\": ") + (solid ? "true" : "false") + ",\n";
    out += std::string("  \"compressed\": ") + (reader.IsCompressed() ? "true" : "false") + ",\n";
    out += std::string("  \"checksummed\": ") + (reader.IsChecksummed() ? "true" : "false") + ",\n";
    out += std::string("  \"encrypted\": ") + (reader.IsEncrypted() ? "true" : "false") + ",\n";
    out += "  \"members\": [";
    uint64_t totalSize = 0, totalPacked = 0;
    for (int32_t i = 0; i < session.Count(); ++i) {
        EntryInfo info = reader.GetEntryInfo(i);
        totalSize += info.size;
        totalPacked += info.packedSize;
        out += i ? ",\n    {" : "\n    {";
        out += "\"name\": " + Quote(codec.Decode(reader.GetEntryName(i)));
        out += ", \"size\": " + std::to_string(info.size);
        out +=
            ", \"packed_size\": " + (solid ? std::string("null") : std::to_string(info.packedSize));
        out += ", \"crc32\": " + std::to_string(info.crc) + "}";
    }
    out += session.Count() ? "\n  ],\n" : "],\n";
    out += "  \"total\": {\"members\": " + std::to_string(session.Count()) +
           ", \"size\": " + std::to_string(totalSize) +
           ", \"packed_size\": " + (solid ? std::string("null") : std::to_string(totalPacked)) +
           "}\n}\n";
    std::fputs(out.c_str(), stdout);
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
