/*
 * Turns a pattern into one token per character, then tests names against that token list. The
 * constructor settles what '*' and '.' mean from the character that follows, so Matches can treat
 * each token on its own. Pattern and name go through the same splitter, which keeps a double-byte
 * character whole on both sides.
 */
#include "platform/WildcardPattern.h"

#include <string>

#include "platform/ShiftJis.h"

namespace duv {
namespace {

// The characters of s as views of one or two bytes each.
std::vector<std::string_view> SplitCharacters(std::string_view s) {
    std::vector<std::string_view> characters;
    const std::string terminated(s);  // the scan may look one byte ahead
    for (size_t i = 0; i < terminated.size();) {
        const uint32_t length = ShiftJisCharLength(terminated.c_str() + i);
        characters.push_back(s.substr(i, length));
        i += length;
    }
    return characters;
}

char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern) {
    const std::vector<std::string_view> characters = SplitCharacters(pattern);
    for (size_t i = 0; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        // First byte of the following character, or 0 at the end. "*.*" thus becomes
        // StarToLastDot, DotOrEnd, Star.
        const char next = i + 1 < characters.size() ? characters[i + 1][0] : 0;
        Token token{Kind::Literal, static_cast<uint8_t>(c.size()), {c[0], 0}};
        if (c.size() == 2) token.bytes[1] = c[1];
        if (c == "*") token.kind = next == '.' ? Kind::StarToLastDot : Kind::Star;
        if (c == "?") token.kind = Kind::AnyChar;
        if (c == "." && (next == '*' || next == '?' || next == 0)) token.kind = Kind::DotOrEnd;
        tokens.push_back(token);
    }
}

bool WildcardPattern::HasWildcards(std::string_view pattern) {
    // A byte search is enough: both wildcards lie below 0x40, where the second bytes of Shift-JIS
    // characters begin.
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool WildcardPattern::LiteralMatches(const Token& token, std::string_view character) const {
    if (character.size() != token.length) return false;
    // Compared without folding, since a second byte may fall in the range of ASCII letters and
    // folding would equate different characters.
    if (token.length == 2) return character[0] == token.bytes[0] && character[1] == token.bytes[1];
    return FoldAscii(character[0]) == FoldAscii(token.bytes[0]);
}

// Dynamic programming over (token, character) suffixes: matched[c] tells
// whether tokens[t..] match characters[c..]. Linear in the product of the
// lengths, whatever the pattern, so no pattern can make the search explode.
bool WildcardPattern::Matches(std::string_view name) const {
    const std::vector<std::string_view> characters = SplitCharacters(name);
    const size_t count = characters.size();
    // Without a dot this stays at count, so StarToLastDot may run to the end of the name.
    size_t lastDot = count;
    for (size_t c = 0; c < count; ++c) {
        if (characters[c] == ".") lastDot = c;
    }
    std::vector<uint8_t> next(count + 1, 0);  // row of tokens[t + 1..]
    std::vector<uint8_t> row(count + 1, 0);   // row of tokens[t..]
    // With no tokens left, only the empty rest of the name matches.
    next[count] = 1;
    for (size_t t = tokens.size(); t-- > 0;) {
        const Token& token = tokens[t];
        // Runs downwards because the star cases read row[c + 1], which must already belong to this
        // token and not to an earlier pass.
        for (size_t c = count + 1; c-- > 0;) {
            const bool atEnd = c == count;
            const bool atDot = !atEnd && characters[c] == ".";
            bool m = false;
            switch (token.kind) {
                case Kind::Literal:
                    m = !atEnd && LiteralMatches(token, characters[c]) && next[c + 1];
                    break;
                case Kind::Star:
                    // The star either ends here or takes one character and stays active.
                    m = next[c] || (!atEnd && row[c + 1]);
                    break;
                case Kind::StarToLastDot:
                    m = next[c] || (!atEnd && c < lastDot && row[c + 1]);
                    break;
                case Kind::AnyChar:
                    m = (atEnd || atDot) ? next[c] : next[c + 1];
                    break;
                case Kind::DotOrEnd:
                    // For "name.*" on "name", the dot takes nothing at position 4 and the final
                    // star matches the empty rest.
                    m = atEnd ? next[c] : (atDot && next[c + 1]);
                    break;
            }
            row[c] = m ? 1 : 0;
        }
        next.swap(row);
    }
    return next[0] != 0;
}

}  // namespace duv
