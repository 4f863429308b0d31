/*
 * Builds each flag list by testing one bit or reader property at a time in a fixed order and
 * appending its word through Join; a list that stays empty is returned as "none".
 */
#include "tool/ArchiveFacts.h"

#include "archive/ArchiveFormat.h"
#include "archive/GcaArchive.h"

namespace duv {
namespace {

// Adds the separator only between words: "" and "solid" give "solid", "compressed" and "solid"
// give "compressed, solid".
std::string Join(const std::string& a, const char* b) {
    return a.empty() ? b : a + ", " + b;
}

}  // namespace

std::string HeaderFlagNames(const HeaderInfo& header) {
    std::string names;
    uint32_t f = header.headerFlags;
    // The variant is compared as a character, not a number. Any other variant is read with the
    // second set of bits, and bits without a name here are left out.
    if (header.variant == '3') {
        if (f & kGca3HeaderCompressed) names = Join(names, "header compressed");
        if (f & kGca3HeaderEnciphered) names = Join(names, "header enciphered");
        if (f & kGca3DataCompressed) names = Join(names, "data compressed");
        if (f & kGca3DataEncrypted) names = Join(names, "data encrypted");
        if (f & kGca3Solid) names = Join(names, "solid");
    } else {
        if (f & kHeaderCompressed) names = Join(names, "compressed");
        if (f & kHeaderChecksummed) names = Join(names, "checksummed");
        if (f & kHeaderEnciphered) names = Join(names, "enciphered");
    }
    return names.empty() ? "none" : names;
}

std::string ArchiveFlagNames(GcaArchive& reader) {
    std::string names;
    if (reader.IsCompressed()) names = Join(names, "compressed");
    if (reader.IsChecksummed()) names = Join(names, "checksummed");
    if (reader.IsEncrypted()) names = Join(names, "encrypted");
    if (reader.IsSolid()) names = Join(names, "solid");
    return names.empty() ? "none" : names;
}

}  // namespace duv
