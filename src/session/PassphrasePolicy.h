#pragma once
// Where an archive session gets a passphrase from. The program that opens the
// archive decides: gca reads a file, the environment or the terminal
// (tool/PassphraseSource); a session opened with a known key asks nobody
// (NoPassphrase). Either hands over the key bytes (PassphraseKeyBytes).
#include <string>

#include "stream/ByteString.h"

namespace duv {

class PassphrasePolicy {
  public:
    virtual ~PassphrasePolicy() = default;

    // A passphrase given up front. False with an error when the one given
    // cannot be used; false and no error when none was given.
    virtual bool Given(ByteString* passphrase, std::string* error) const = 0;

    // Asks for the passphrase of the archive shown as what; with confirm,
    // asks twice and fails unless both answers agree. False with an error
    // when there is nobody to ask.
    virtual bool Ask(const std::string& what, bool confirm, ByteString* passphrase,
                     std::string* error) const = 0;
};

// Gives nothing and asks nobody.
class NoPassphrase : public PassphrasePolicy {
  public:
    bool Given(ByteString*, std::string*) const override { return false; }
    bool Ask(const std::string&, bool, ByteString*, std::string* error) const override {
        *error = "a passphrase is needed";
        return false;
    }
};

}  // namespace duv
