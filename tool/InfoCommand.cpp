// gca info: what the header says about the archive as a whole.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "archive/ArchiveFormat.h"
#include "session/ArchiveSession.h"
#include "text/NativePath.h"
#include "tool/ArchiveFacts.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/JsonReport.h"
#include "tool/WithArchive.h"

namespace duv {
namespace {

// Builds the whole object in one string and writes it with a single call. JsonArchiveFields
// supplies the first fields and leaves the object open, so each later piece starts with its own
// comma and the last one adds the closing brace. The caller sums total, so both output forms
// report the same number.
void PrintJson(GcaArchive& reader, const ListOptions& options, int32_t count, uint64_t total) {
    const HeaderInfo header = reader.GetHeaderInfo();
    // "0x", eight digits and the terminator take 11 bytes, so 16 are enough; a value of 1 becomes
    // 0x00000001. JSON has no hexadecimal numbers, so it is written as a string.
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08" PRIx32, header.headerFlags);
    std::string out = "{" + JsonArchiveFields(reader, options.archive);
    out += ",\n \"real_header_offset\": " + std::to_string(header.realHeaderOffset);
    out += ", \"header_flags\": \"" + std::string(flags) + "\"";
    out += ", \"header_flag_names\": " + JsonString(DecodeUtf8(HeaderFlagNames(header)));
    out += ", \"header_size\": " + std::to_string(header.headerSize);
    out += ",\n \"entries\": " + std::to_string(count);
    out += ", \"data_area_start\": " + std::to_string(reader.GetDataAreaStart());
    out += ", \"unpacked_size\": " + std::to_string(total) + "}\n";
    std::fputs(out.c_str(), stdout);
}

// What the plain part of the header says: all there is to show of an
// archive whose header is enciphered until the passphrase is known.
void PrintPlainPart(const HeaderInfo& header, const std::string& shown, bool solid) {
    std::printf("Archive:         %s\n", shown.c_str());
    std::printf("Variant:         %s (%s)\n", VariantName(header).c_str(),
                solid ? "solid" : "ordinary");
    // The offset is printed only for a forwarded archive, while the JSON form always carries it.
    if (header.forwarded) {
        std::printf("Forwarding:      GCAX, real header at offset %" PRIu64 "\n",
                    header.realHeaderOffset);
    } else {
        std::printf("Forwarding:      none\n");
    }
    std::printf("Header flags:    0x%08" PRIx32 " (%s)\n", header.headerFlags,
                HeaderFlagNames(header).c_str());
}

}  // namespace

// WithArchive gets two callbacks and its result is the exit code. plainPartShown links them: when
// showPlainPart has already printed the first lines, show carries on from the header size instead
// of repeating them.
int RunInfo(const ListOptions& options) {
    SessionOptions sessionOptions{options.common.passphraseFile, options.common.names, false};
    bool plainPartShown = false;
    const std::string shownPath = ShowPath(PathFromArgument(options.archive));
    auto showPlainPart = [&](GcaArchive& reader) {
        // In JSON mode nothing may precede the object on standard output, and the flag stays
        // false.
        if (options.json) return;
        PrintPlainPart(reader.GetHeaderInfo(), shownPath, reader.IsSolid());
        // Pushes these lines out of the buffer now, so they are visible even if the rest is
        // delayed or never follows.
        std::fflush(stdout);
        plainPartShown = true;
    };
    auto show = [&](ArchiveSession& session, const std::string& shown) {
        GcaArchive& reader = session.Reader();
        const HeaderInfo header = reader.GetHeaderInfo();
        uint64_t total = 0;
        // Summed in 64 bits: two members of 3 GiB already exceed a 32-bit total. With no entries
        // it stays 0.
        for (int32_t i = 0; i < session.Count(); ++i) total += reader.GetEntryInfo(i).size;
        if (options.json) {
            PrintJson(reader, options, session.Count(), total);
            return kExitOk;
        }
        if (!plainPartShown) PrintPlainPart(header, shown, reader.IsSolid());
        std::printf("Header size:     %" PRIu64 " bytes\n", header.headerSize);
        std::printf("Archive flags:   %s\n", ArchiveFlagNames(reader).c_str());
        std::printf("Entries:         %" PRId32 "\n", session.Count());
        std::printf("Data area start: %" PRIu32 "\n", reader.GetDataAreaStart());
        std::printf("Unpacked size:   %" PRIu64 " bytes\n", total);
        return kExitOk;
    };
    // Both lambdas refer to locals of this function, so they must not be kept or called after it
    // returns.
    return WithArchive(options.archive, sessionOptions, show, showPlainPart);
}

}  // namespace duv
