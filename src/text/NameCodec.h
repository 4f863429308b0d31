#pragma once
// Member names as stored and as shown. An archive stores each name as 8-bit
// text, normally Shift-JIS (code page 932) with backslashes between folders;
// the front ends show and write them as Unicode with '/' between folders.
//
// Splitting comes before decoding because in Shift-JIS the byte 0x5C (the
// backslash) is also a valid second byte of a double-byte character: such a
// byte belongs to its character and separates nothing. '/' never occurs inside
// a Shift-JIS character and is a separator too, as it is on Windows. Raw
// names are split by the same rule (the format's names are Shift-JIS, and the
// reader's path helpers split them so): only their bytes stay undecoded.
#include <string>
#include <vector>

#include "stream/ByteString.h"
#include "text/Utf8.h"

namespace duv {

enum class NameEncoding {
    Raw,    // no conversion: bytes of 0x80 and above stay escaped bytes (split as Shift-JIS)
    Cp932,  // Shift-JIS as Windows defines it
    Utf8,
};

// Parses "raw", "cp932" (also "sjis", "shift-jis") or "utf-8" ("utf8").
bool ParseNameEncoding(const std::string& text, NameEncoding* encoding);
// The name ParseNameEncoding reads back: "raw", "cp932" or "utf-8".
const char* NameEncodingName(NameEncoding encoding);

class NameCodec {
  public:
    explicit NameCodec(NameEncoding encoding) : encoding(encoding) {}

    // The folder components of a stored name, decoded. Empty components are
    // kept (a leading one marks an absolute name); bytes that do not decode
    // become escaped bytes.
    std::vector<CodePoints> Split(const ByteString& stored) const;

    // The name as shown: its components joined with '/'.
    CodePoints Decode(const ByteString& stored) const;

    // Joins the components with backslashes, encoding each. Escaped bytes
    // become their bytes again, and a backslash right after an escaped
    // Shift-JIS lead byte is that character's second byte (names read from
    // disk as raw Shift-JIS). Fails, naming the character, when one has no
    // form in the encoding or a component holds a separator.
    bool Encode(const std::vector<CodePoints>& components, ByteString* stored,
                std::string* error) const;

    // Text that is not a name (a passphrase): every character encoded, '/'
    // and '\\' included; escaped bytes become their bytes again. A failure
    // does not say which character has no form (the text is a secret).
    bool EncodeText(const CodePoints& text, ByteString* bytes, std::string* error) const;

  private:
    CodePoints DecodeComponent(const ByteString& bytes) const;
    bool EncodeCharacter(char32_t c, ByteString& out) const;
    bool PairsWithBackslash(char32_t previous) const;

    NameEncoding encoding;
};

}  // namespace duv
