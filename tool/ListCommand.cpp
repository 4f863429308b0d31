// gca list: the members' names, with -v their sizes, packed sizes, CRC-32 and
// ratio, with --json the same for scripts. Each member is printed as it is
// reached, so a listing of many members never waits for the whole table.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "session/ArchiveSession.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/JsonReport.h"
#include "tool/MemberSelection.h"
#include "tool/WithArchive.h"

namespace duv {
namespace {

// The packed size as a percentage of the original: 250 of 1000 gives "25.0%", and data that grew
// gives more than 100. An empty member shows "-", since there is nothing to divide by.
std::string Ratio(uint64_t packed, uint64_t size) {
    if (size == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(packed) / size);
    return text;
}

// 1023, 1.5K, 300K, 12M, 4.0G: binary units, one decimal below ten.
std::string HumanSize(uint64_t bytes) {
    static const char kUnits[] = "KMGTPE";
    if (bytes < 1024) return std::to_string(bytes);
    // This first division already makes the value a count of K, which is why unit 0 stands for
    // 'K': 1536 bytes become 1.5 and print as "1.5K".
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Unit 5 is 'E', the last letter of kUnits. The largest uint64_t is about 16E, so the limit
    // keeps the index inside the array without cutting any size short.
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (value < 10)
        std::snprintf(text, sizeof text, "%.1f%c", value, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f%c", value, kUnits[unit]);
    return text;
}

// Prints one listing to standard output. Begin comes first, then Member for each selected entry,
// then End, which closes the JSON that Begin opened and prints the totals Member has summed.
// options and reader are references, so what they refer to must outlive the listing.
class Listing {
  public:
    Listing(const ListOptions& options, ArchiveSession& session)
        : options(options), reader(session.Reader()), codec(options.common.names) {}

    void Begin();
    void Member(int32_t index);
    void End();

  private:
    std::string Size(uint64_t bytes) const {
        return options.humanSizes ? HumanSize(bytes) : std::to_string(bytes);
    }
    void Emit(const std::string& text) { std::fputs(text.c_str(), stdout); }

    const ListOptions& options;
    GcaArchive& reader;
    NameCodec codec;
    int32_t listed = 0;
    uint64_t totalSize = 0;
    uint64_t totalPacked = 0;
};

void Listing::Begin() {
    if (options.json) {
        // The object and its "members" array stay open here; End writes the closing brackets.
        Emit("{" + JsonArchiveFields(reader, options.archive) + ",\n \"members\": [");
    } else if (options.common.verbose) {
        std::printf("%14s %14s %7s %-8s  %s\n", "Size", "Packed", "Ratio", "CRC-32", "Name");
    }
}

void Listing::Member(int32_t index) {
    const EntryInfo info = reader.GetEntryInfo(index);
    totalSize += info.size;
    // In a solid archive this sum is not shown: End prints null or "-" in its place.
    totalPacked += info.packedSize;
    const bool solid = reader.IsSolid();
    if (options.json) {
        // The comma goes before an element, not after it, so the last one has none behind it.
        // listed is still 0 for the first member, hence its increment at the end of this method.
        Emit(std::string(listed ? ",\n  {" : "\n  {") + JsonMemberFields(reader, index, codec) +
             "}");
    } else {
        const std::string name = ShowName(codec.Decode(reader.GetEntryName(index)));
        if (!options.common.verbose) {
            Emit(name + "\n");
        } else if (solid) {
            std::printf("%14s %14s %7s %s  %s\n", Size(info.size).c_str(), "-", "-",
                        CrcText(info.crc).c_str(), name.c_str());
        } else {
            std::printf("%14s %14s %7s %s  %s\n", Size(info.size).c_str(),
                        Size(info.packedSize).c_str(), Ratio(info.packedSize, info.size).c_str(),
                        CrcText(info.crc).c_str(), name.c_str());
        }
    }
    ++listed;
}

void Listing::End() {
    const bool solid = reader.IsSolid();
    if (options.json) {
        // With no member listed, the "]" follows the "[" from Begin directly and gives an empty
        // array; otherwise it goes on a line of its own.
        Emit(std::string(listed ? "\n ],\n" : "],\n") + " \"total\": {\"members\": " +
             std::to_string(listed) + ", \"size\": " + std::to_string(totalSize) +
             ", \"packed_size\": " + (solid ? std::string("null") : std::to_string(totalPacked)) +
             "}}\n");
        return;
    }
    // Without -v the output is names alone, with no heading and no total.
    if (!options.common.verbose) return;
    std::printf("%14s %14s %7s %8s  %s\n", "--------------", "--------------", "-------",
                "--------", "----");
    const std::string count = std::to_string(listed) + (listed == 1 ? " member" : " members");
    if (solid) {
        std::printf("%14s %14s %7s %8s  %s\n", Size(totalSize).c_str(), "-", "-", "",
                    count.c_str());
    } else {
        std::printf("%14s %14s %7s %8s  %s\n", Size(totalSize).c_str(), Size(totalPacked).c_str(),
                    Ratio(totalPacked, totalSize).c_str(), "", count.c_str());
    }
}

}  // namespace

// Selection is finished before the first line is printed, so complaints about unmatched patterns
// come ahead of the listing. A pattern without a match does not stop the command: the other
// members are listed and the exit status tells of it.
int RunList(const ListOptions& options) {
    SessionOptions session{options.common.passphraseFile, options.common.names, false};
    // Inside the lambda, session is the opened archive and hides the SessionOptions of the same
    // name.
    return WithArchive(options.archive, session, [&](ArchiveSession& session, const std::string&) {
        NameCodec codec(options.common.names);
        MemberSelection selection(options.select.patterns, options.select.excludes);
        bool unmatched = false;
        const std::vector<int32_t> selected =
            selection.Select(session.Reader(), session.Count(), codec, &unmatched);
        Listing listing(options, session);
        listing.Begin();
        for (int32_t index : selected) listing.Member(index);
        listing.End();
        return unmatched ? kExitMemberFailed : kExitOk;
    });
}

}  // namespace duv
