#pragma once
// A file-name pattern with the matching rules of the Win32 directory search:
// '*' matches any run of characters and '?' any one character, letters match
// regardless of ASCII case, and the rules inherited from 8.3 names apply:
//   - '?' also matches nothing at a '.' or at the end of the name, so "a??"
//     matches "a" and "a.b" but "a?b" does not match "a.b";
//   - a '.' before '*' or '?', or at the end of the pattern, also matches the
//     end of the name, so "*.*" and "name.*" match names without a dot;
//   - a '*' before '.' stops at the name's last '.', so "*." matches exactly
//     the names without a dot.
// Characters are Shift-JIS: a double-byte character counts as one character.
#include <cstdint>
#include <string_view>
#include <vector>

namespace duv {

class WildcardPattern {
  public:
    explicit WildcardPattern(std::string_view pattern);

    bool Matches(std::string_view name) const;

    static bool HasWildcards(std::string_view pattern);

  private:
    enum class Kind : uint8_t { Literal, Star, StarToLastDot, AnyChar, DotOrEnd };
    struct Token {
        Kind kind;
        uint8_t length;  // bytes of a literal character: 1 or 2
        char bytes[2];
    };

    bool LiteralMatches(const Token& token, std::string_view character) const;

    std::vector<Token> tokens;
};

}  // namespace duv
