#pragma once
// The archive layouts the writer makes, named as the suites and the fuzz seeds
// name them, and the sets of header and data options they are combined with:
// one table, so that what the tests cover and what the fuzzers start from are
// the same variants.
#include <cstdint>

#include "writer/GcaWriter.h"

namespace duv::test {

struct WriterLayout {
    const char* name;
    ArchiveVariant variant;
    bool solid;
    bool forward;  // a forwarding header in front of the real one
};

// "x" marks a forwarded header, "s" a solid "GCA3" archive.
constexpr WriterLayout kWriterLayouts[] = {
    {"gca0", ArchiveVariant::Gca0, false, false}, {"gca0x", ArchiveVariant::Gca0, false, true},
    {"gca1", ArchiveVariant::Gca1, true, false},  {"gca1x", ArchiveVariant::Gca1, true, true},
    {"gca3x", ArchiveVariant::Gca3, false, true}, {"gca3sx", ArchiveVariant::Gca3, true, true},
};

struct WriterFlags {
    const char* name;
    bool compressHeader, checksumHeader, encipherHeader, compressData, checksumData, encryptData;
};

constexpr WriterFlags kWriterFlagSets[] = {
    {"plain", false, false, false, false, false, false},
    {"stored", false, true, false, false, true, false},
    {"coded", false, true, false, true, true, false},
    {"packedhdr", true, true, false, true, true, false},
    {"cipherhdr", false, true, true, true, true, false},
    {"cipherdata", false, true, false, true, true, true},
    {"storedcipher", false, false, false, false, true, true},
    {"all", true, true, true, true, true, true},
};

// The layout of that name; the first one for a name the table lacks.
constexpr const WriterLayout& LayoutNamed(const char* name) {
    for (const WriterLayout& layout : kWriterLayouts) {
        const char* a = layout.name;
        const char* b = name;
        while (*a != 0 && *a == *b) ++a, ++b;
        if (*a == 0 && *b == 0) return layout;
    }
    return kWriterLayouts[0];
}

inline WriterOptions LayoutOptions(const WriterLayout& layout) {
    WriterOptions o;
    o.variant = layout.variant;
    o.solid = layout.solid;
    o.forward = layout.forward;
    return o;
}

inline WriterOptions VariantOptions(const WriterLayout& layout, const WriterFlags& flags) {
    WriterOptions o = LayoutOptions(layout);
    o.compressHeader = flags.compressHeader;
    o.checksumHeader = flags.checksumHeader;
    o.encipherHeader = flags.encipherHeader;
    o.compressData = flags.compressData;
    o.checksumData = flags.checksumData;
    o.encryptData = flags.encryptData;
    return o;
}

}  // namespace duv::test
