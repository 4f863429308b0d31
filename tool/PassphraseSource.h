#pragma once
// Where a passphrase comes from, in this order: the file named by
// --passphrase-file ("-" for standard input; its first line, without the line
// end), the environment variable GCA_PASSPHRASE, or a prompt on the terminal
// with echo off. Never from an argument, which every user of the machine can
// read in the process list. A passphrase is taken as the bytes given and is
// never printed; buffers that held one are wiped when they are dropped.
#include <string>

#include "stream/ByteString.h"

namespace duv {

constexpr char kPassphraseVariable[] = "GCA_PASSPHRASE";

// Overwrites the string's bytes before emptying it.
void Wipe(std::string& secret);

class PassphraseSource {
  public:
    explicit PassphraseSource(std::string file) : file(std::move(file)) {}

    // A passphrase given up front (file or environment). Fails with an error
    // when the file cannot be read; false and no error when none was given.
    bool Given(ByteString* passphrase, std::string* error) const;

    // Asks on the terminal; with confirm, asks twice and fails unless both
    // answers agree. False when there is no terminal.
    bool Ask(const std::string& what, bool confirm, ByteString* passphrase,
             std::string* error) const;

    // Given, else Ask.
    bool Obtain(const std::string& what, bool confirm, ByteString* passphrase,
                std::string* error) const;

  private:
    std::string file;
};

}  // namespace duv
