#pragma once
// Shell-style patterns over the shown member names ('/' between folders):
//   ?      one character other than '/'
//   *      any run of characters without '/'
//   **     any run of characters, '/' included; "**/" at the start of the
//          pattern or after a '/' is any number of whole folders, none
//          included, so "**/*.txt" also selects the top-level "a.txt"
//   [abc]  [a-z]  [!a-z] or [^a-z]   one character of (or not of) a set
//   \c     the character c itself
// A pattern selects a member when it matches the whole name or the name of
// one of its folders, so "data" selects "data/a.bmp" and "data/sub/b.wav".
// Matching costs O(pattern x name) whatever the pattern, so no name, however
// long or however many stars a pattern has, can make it slow.
#include <vector>

#include "text/Utf8.h"

namespace duv {

class NamePattern {
  public:
    // foldCase: letters match whatever their case (as on Windows, whose file
    // systems ignore it).
    explicit NamePattern(const CodePoints& pattern, bool foldCase = false);

    bool Matches(const CodePoints& name) const;

  private:
    enum class Kind { Literal, AnyChar, Star, DoubleStar, Folders, Set };
    struct Token {
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;  // for Set
    };

    bool MatchesOne(const Token& token, char32_t c) const;
    size_t ParseSet(const CodePoints& pattern, size_t i, Token& token);

    std::vector<Token> tokens;
    bool foldCase;
};

}  // namespace duv
