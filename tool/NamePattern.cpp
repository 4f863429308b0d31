/*
 * Compiles a pattern into a list of tokens and matches names against it without backtracking. The
 * constructor reads the pattern from left to right and leaves sets to ParseSet. Matches carries a
 * row of reachable positions in the name through the tokens and asks MatchesOne about those that
 * stand for one character.
 */
#include "tool/NamePattern.h"

#include "text/CaseFold.h"

namespace duv {

NamePattern::NamePattern(const CodePoints& pattern, bool foldCase) : foldCase(foldCase) {
    size_t i = 0;
    while (i < pattern.size()) {
        Token token;
        char32_t c = pattern[i];
        if (c == '*') {
            const bool folderStart = i == 0 || pattern[i - 1] == '/';
            bool twice = i + 1 < pattern.size() && pattern[i + 1] == '*';
            token.kind = twice ? Kind::DoubleStar : Kind::Star;
            i += twice ? 2 : 1;
            while (i < pattern.size() && pattern[i] == '*') ++i;  // "***" is "**"
            if (twice && folderStart && i < pattern.size() && pattern[i] == '/') {
                token.kind = Kind::Folders;
                ++i;
            }
        } else if (c == '?') {
            token.kind = Kind::AnyChar;
            ++i;
        } else if (c == '[') {
            i = ParseSet(pattern, i, token);
        } else if (c == '\\' && i + 1 < pattern.size()) {
            // A '\' that ends the pattern has nothing to escape and is taken as itself by the last
            // branch.
            token.literal = pattern[i + 1];
            i += 2;
        } else {
            token.literal = c;
            ++i;
        }
        tokens.push_back(std::move(token));
    }
}

// A set runs from '[' to the first ']' after its first character; a '[' with
// no closing ']' is a plain character.
size_t NamePattern::ParseSet(const CodePoints& pattern, size_t i, Token& token) {
    size_t j = i + 1;
    bool negated = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
    if (negated) ++j;
    // Remembered so that a ']' in first place is a member of the set: "[]a]" holds ']' and 'a'.
    size_t first = j;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    while (j < pattern.size() && (pattern[j] != ']' || j == first)) {
        char32_t low = pattern[j];
        // A '-' right before the closing ']' is no range: "[a-]" holds 'a' and '-'.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
            ranges.emplace_back(low, pattern[j + 2]);
            j += 3;
        } else {
            ranges.emplace_back(low, low);
            ++j;
        }
    }
    // The token is untouched until here, so it can still become a literal. Returning i + 1 has the
    // rest read as ordinary pattern: "[ab" is '[', 'a', 'b'.
    if (j >= pattern.size()) {
        token.literal = '[';
        return i + 1;
    }
    token.kind = Kind::Set;
    token.negated = negated;
    token.ranges = std::move(ranges);
    return j + 1;
}

bool NamePattern::MatchesOne(const Token& token, char32_t c) const {
    switch (token.kind) {
        case Kind::Literal:
            return c == token.literal || (foldCase && FoldCase(c) == FoldCase(token.literal));
        case Kind::AnyChar:
            return c != '/';
        case Kind::Set: {
            // Tested before negation, or "[!a]" would match across a folder boundary.
            if (c == '/') return false;
            bool in = false;
            const char32_t folded = FoldCase(c);
            for (const auto& [low, high] : token.ranges) {
                in = in || (c >= low && c <= high);
                if (foldCase) in = in || (folded >= FoldCase(low) && folded <= FoldCase(high));
            }
            return in != token.negated;
        }
        // Stars and Folders span a run of characters and are handled in Matches.
        default:
            return false;
    }
}

// reach[j] tells whether the tokens so far can match the first j characters
// of the name; each token turns one row into the next in one pass.
bool NamePattern::Matches(const CodePoints& name) const {
    const size_t n = name.size();
    std::vector<char> reach(n + 1, 0), next(n + 1, 0);
    // Before the first token, just the empty start of the name is matched.
    reach[0] = 1;
    for (const Token& token : tokens) {
        if (token.kind == Kind::Folders) {
            // Nothing, or any run that ends with a '/'.
            bool seen = reach[0];
            next[0] = reach[0];
            for (size_t j = 1; j <= n; ++j) {
                next[j] = reach[j] || (seen && name[j - 1] == '/');
                seen = seen || reach[j];
            }
        } else if (token.kind == Kind::Star || token.kind == Kind::DoubleStar) {
            next[0] = reach[0];
            for (size_t j = 1; j <= n; ++j) {
                // Reads the row being written, so a star grows by one character at a time, and a
                // single star stops at '/'.
                bool extend = next[j - 1] && (token.kind == Kind::DoubleStar || name[j - 1] != '/');
                next[j] = reach[j] || extend;
            }
        } else {
            // After the swap next holds an older row, so element 0 must be reset as well; one
            // character cannot match an empty start.
            next[0] = 0;
            for (size_t j = 1; j <= n; ++j)
                next[j] = reach[j - 1] && MatchesOne(token, name[j - 1]);
        }
        reach.swap(next);
    }
    if (reach[n]) return true;
    // "data" reaches position 4 of "data/a.bmp", where the '/' stands. Starting at 1 keeps an
    // empty pattern from selecting names that begin with '/'.
    for (size_t j = 1; j < n; ++j)
        if (reach[j] && name[j] == '/') return true;  // the pattern names a folder of the member
    return false;
}

}  // namespace duv
