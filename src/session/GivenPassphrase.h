#pragma once
// The passphrase policy of a program that hands its key over when it opens
// the archive (the C interface, the Python module): the key given, or none;
// nobody is ever asked. The key is wiped with the policy.
#include <string>

#include "session/PassphrasePolicy.h"
#include "stream/ByteString.h"

namespace duv {

class GivenPassphrase : public PassphrasePolicy {
  public:
    GivenPassphrase() = default;
    explicit GivenPassphrase(ByteString key) : given(true), key(std::move(key)) {}
    ~GivenPassphrase() override;
    GivenPassphrase(const GivenPassphrase&) = delete;
    GivenPassphrase& operator=(const GivenPassphrase&) = delete;

    bool Given(ByteString* passphrase, std::string* error) const override;
    bool Ask(const std::string& what, bool confirm, ByteString* passphrase,
             std::string* error) const override;

    // Takes the key bytes (wiping the caller's copy).
    void Set(ByteString& bytes);

  private:
    bool given = false;
    ByteString key;
};

}  // namespace duv
