#pragma once
// Which members a command works on: those that match any of its patterns
// (all when there is none) and none of its --exclude patterns. A pattern
// argument "@FILE" stands for the lines of FILE ("@-": standard input), one
// pattern each; blank lines are skipped.
//
// Patterns are written as the names are shown, '/' between folders; a
// leading "./" and a trailing '/' are dropped, so "docs/", "./docs" and
// "docs" all select the folder docs. On Windows '\' separates folders too
// (and so is no escape there: "[*]" matches a star) and letters match
// whatever their case, as the file system treats them.
#include <cstdint>
#include <string>
#include <vector>

#include "text/NameCodec.h"
#include "tool/NamePattern.h"

namespace duv {

class GcaArchive;

#ifdef _WIN32
constexpr bool kWindowsPatterns = true;
#else
constexpr bool kWindowsPatterns = false;
#endif

// Replaces every "@FILE" argument with the lines of FILE (with nullSeparated:
// its NUL-separated records, as find -print0 writes them, taken as they are).
// Fails with a message naming the file and the reason when one cannot be read.
bool ExpandListFiles(const std::vector<std::string>& arguments, std::vector<std::string>* out,
                     std::string* error, bool nullSeparated = false);

// The pattern as matched: separators made '/', "./" and trailing '/' gone.
CodePoints NormalizePattern(const std::string& utf8, bool windowsRules = kWindowsPatterns);

class MemberSelection {
  public:
    MemberSelection(const std::vector<std::string>& patterns,
                    const std::vector<std::string>& excludes, bool windowsRules = kWindowsPatterns);

    // The selected members in table order. Each pattern that matches no
    // member is reported on standard error ("no member matches 'x'") and
    // sets *unmatched.
    std::vector<int32_t> Select(GcaArchive& reader, int32_t count, const NameCodec& codec,
                                bool* unmatched) const;

    bool Empty() const { return patterns.empty(); }

  private:
    std::vector<std::string> texts;
    std::vector<NamePattern> patterns;
    std::vector<NamePattern> excludes;
};

}  // namespace duv
