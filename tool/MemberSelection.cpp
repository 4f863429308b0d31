/*
 * Turns pattern arguments into the indexes of the entries a command works on. ExpandListFiles
 * replaces "@FILE" arguments with the records ReadLines takes from the file. The constructor
 * normalizes the resulting texts and compiles them, and Select tests the decoded names against
 * them, counting matches per pattern so that it can report the patterns that found nothing.
 */
#include "tool/MemberSelection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/GcaArchive.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/Diagnostics.h"
#include "tool/InputFile.h"

namespace duv {
namespace {

// A list file holds names, so its lines are short; a longer one is a wrong file.
constexpr size_t kMaxListLine = 1 << 16;

// Records are appended to *out as they are read, so after a failure it may hold those that came
// before the error.
bool ReadLines(const std::string& file, std::vector<std::string>* out, std::string* error,
               bool nullSeparated) {
    const int end = nullSeparated ? '\0' : '\n';
    InputFile input;
    std::string why;
    if (!input.Open(file, &why)) {
        *error = "cannot read the list file " + ShowPath(PathFromArgument(file)) + ": " + why;
        return false;
    }
    std::FILE* in = input.Stream();
    std::string line;
    bool ok = true;
    // Cleared so that the message below does not show an old error; if a failed read leaves it at
    // 0, EIO is reported.
    errno = 0;
    // c is an int so that EOF stays distinct from the byte 0xFF.
    for (int c; ok && (c = std::fgetc(in)) != EOF;) {
        if (c != end) {
            line.push_back(static_cast<char>(c));
            // 65536 bytes pass and one more ends the loop, so a huge file without separators is
            // not read into memory whole.
            ok = line.size() <= kMaxListLine;
            continue;
        }
        // Drops the '\r' of a CRLF line end. In a NUL-separated list it may belong to the name and
        // stays.
        if (!nullSeparated && !line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out->push_back(line);
        line.clear();
    }
    if (!nullSeparated && !line.empty() && line.back() == '\r') line.pop_back();
    // The last record needs no separator after it.
    if (!line.empty() && ok) out->push_back(line);
    if (std::ferror(in) || !ok) {
        *error = "cannot read the list file " + ShowPath(PathFromArgument(file)) + ": " +
                 (ok ? std::strerror(errno ? errno : EIO) : "a line is longer than 64 KiB");
        return false;
    }
    return true;
}

}  // namespace

bool ExpandListFiles(const std::vector<std::string>& arguments, std::vector<std::string>* out,
                     std::string* error, bool nullSeparated) {
    out->clear();
    for (const std::string& argument : arguments) {
        // A lone "@" names no file and is kept as a pattern.
        if (argument.size() > 1 && argument[0] == '@') {
            // Lines read from the file are not expanded again, so a line "@x" is the pattern "@x"
            // and lists cannot nest.
            if (!ReadLines(argument.substr(1), out, error, nullSeparated)) return false;
        } else {
            out->push_back(argument);
        }
    }
    return true;
}

CodePoints NormalizePattern(const std::string& utf8, bool windowsRules) {
    CodePoints text = DecodeUtf8(utf8);
    if (windowsRules)
        for (char32_t& c : text)
            if (c == '\\') c = '/';
    size_t start = 0;
    // Repeated prefixes and doubled slashes go too: ".//./docs" becomes "docs".
    while (text.size() >= start + 2 && text[start] == '.' && text[start + 1] == '/') {
        start += 2;
        while (start < text.size() && text[start] == '/') ++start;
    }
    text.erase(0, start);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// texts keeps the patterns as the user wrote them, for messages. Select relies on texts[p] and
// patterns[p] being the same pattern.
MemberSelection::MemberSelection(const std::vector<std::string>& patternTexts,
                                 const std::vector<std::string>& excludeTexts, bool windowsRules)
    : texts(patternTexts) {
    for (const std::string& text : patternTexts)
        patterns.emplace_back(NormalizePattern(text, windowsRules), windowsRules);
    for (const std::string& text : excludeTexts)
        excludes.emplace_back(NormalizePattern(text, windowsRules), windowsRules);
}

// *unmatched is set to true but not cleared, so the caller must initialize it.
std::vector<int32_t> MemberSelection::Select(GcaArchive& reader, int32_t count,
                                             const NameCodec& codec, bool* unmatched) const {
    std::vector<int32_t> selected;
    std::vector<size_t> used(patterns.size(), 0);
    // For the hints: members a pattern without '/' misses only because they
    // lie inside folders (its '*' does not reach past a '/').
    std::vector<size_t> deeper(patterns.size(), 0);
    for (int32_t i = 0; i < count; ++i) {
        const CodePoints name = codec.Decode(reader.GetEntryName(i));
        const size_t slash = name.rfind('/');
        bool take = patterns.empty();
        for (size_t p = 0; p < patterns.size(); ++p) {
            // The loop goes on after a match, because the counts are needed for every pattern, not
            // just the first that takes the member.
            if (patterns[p].Matches(name)) {
                ++used[p];
                take = true;
            } else if (slash != CodePoints::npos && patterns[p].Matches(name.substr(slash + 1))) {
                ++deeper[p];
            }
        }
        // Excludes come after the counting, so a pattern whose matches are all excluded still
        // counts as matched.
        for (const NamePattern& exclude : excludes) take = take && !exclude.Matches(name);
        if (take) selected.push_back(i);
    }
    for (size_t p = 0; p < patterns.size(); ++p) {
        const std::string shown = EscapeForTerminal(DecodeUtf8(texts[p]));
        const bool flat = shown.find('/') == std::string::npos &&
                          (!kWindowsPatterns || shown.find('\\') == std::string::npos);
        const std::string everywhere = "'**/" + shown + "'";
        if (!used[p]) {
            *unmatched = true;
            std::string line = "no member matches '" + shown + "'";
            if (deeper[p] && flat) line += " (names inside folders match " + everywhere + ")";
            PrintError(line);
        } else if (deeper[p] && flat && shown.find('*') != std::string::npos) {
            PrintError("note: '" + shown + "' matches outside folders only ('*' stops at '/'); " +
                       everywhere + " also matches " + std::to_string(deeper[p]) +
                       (deeper[p] == 1 ? " member" : " members") + " inside folders");
        }
    }
    return selected;
}

}  // namespace duv
