#pragma once
// A passphrase is text; its bytes in the archive's key are that text in the
// name encoding (--names): Shift-JIS by default, as the programs that made
// such archives on Japanese Windows keyed them; UTF-8 with utf-8; the bytes as
// given with raw. Every front end makes its key here, so that one passphrase
// opens the same archives in each. Buffers that held one are wiped when they
// are dropped.
#include <string>

#include "stream/ByteString.h"
#include "text/NameCodec.h"

namespace duv {

// The environment variable a passphrase may come from, for every front end.
constexpr char kPassphraseVariable[] = "GCA_PASSPHRASE";

// The passphrase text of GCA_PASSPHRASE as UTF-8 (on Windows read as Unicode,
// so gca.exe and duvhost.exe make the keys gca makes); false when it is unset.
bool EnvironmentPassphrase(std::string* text);

// Overwrites the string's bytes before emptying it.
void Wipe(std::string& secret);

// The key bytes of the passphrase text (UTF-8; with raw, any bytes). Wipes
// text. Fails with an error when the encoding cannot write the text.
bool PassphraseKeyBytes(std::string& text, NameEncoding encoding, ByteString* key,
                        std::string* error);

}  // namespace duv
