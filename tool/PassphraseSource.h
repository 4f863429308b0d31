#pragma once
// Where a passphrase comes from, in this order: the file named by
// --passphrase-file ("-" for standard input; its first line, without the line
// end), the environment variable GCA_PASSPHRASE, or a prompt on the terminal
// with echo off. Never from an argument, which every user of the machine can
// read in the process list. A passphrase is never printed; buffers that held
// one are wiped when they are dropped.
//
// The passphrase is text, keyed in the name encoding (--names) by
// PassphraseKeyBytes. The text is read as UTF-8 on every system (on Windows
// the environment and the console are read as Unicode), so gca and gca.exe make the same key from
// the same passphrase. Bytes of a passphrase file that are not UTF-8 are taken as they are.
#include <string>

#include "session/PassphraseKey.h"
#include "session/PassphrasePolicy.h"
#include "stream/ByteString.h"
#include "text/NameCodec.h"

namespace duv {

// The longest passphrase line read from a file: a longer first line means the
// wrong file was named.
constexpr size_t kMaxPassphraseBytes = 1024;

class PassphraseSource : public PassphrasePolicy {
  public:
    // encoding is the one the archive's names are read in (--names): the key
    // is the passphrase in it, so it has no default that a caller could miss.
    PassphraseSource(std::string file, NameEncoding encoding)
        : file(std::move(file)), encoding(encoding) {}

    // A passphrase given up front (file or environment). Fails with an error
    // when the file cannot be read; false and no error when none was given.
    bool Given(ByteString* passphrase, std::string* error) const override;

    // Asks on the terminal; with confirm, asks twice and fails unless both
    // answers agree. False when there is no terminal.
    bool Ask(const std::string& what, bool confirm, ByteString* passphrase,
             std::string* error) const override;

    // Given, else Ask.
    bool Obtain(const std::string& what, bool confirm, ByteString* passphrase,
                std::string* error) const;

    // Whether a file or the environment variable names a passphrase at all.
    bool GivenUpFront() const;

  private:
    bool ReadFile(std::string* text, std::string* error) const;

    std::string file;
    NameEncoding encoding;
};

}  // namespace duv
