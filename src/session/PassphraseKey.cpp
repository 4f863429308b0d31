#include "session/PassphraseKey.h"

namespace duv {

void Wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

bool PassphraseKeyBytes(std::string& text, NameEncoding encoding, ByteString* key,
                        std::string* error) {
    if (encoding == NameEncoding::Raw) {
        *key = text;
        Wipe(text);
        return true;
    }
    CodePoints points = DecodeUtf8(text);
    Wipe(text);
    NameCodec codec(encoding);
    std::string problem;
    const bool ok = codec.EncodeText(points, key, &problem);
    for (char32_t& c : points) c = 0;
    if (!ok)
        *error =
            "the passphrase has a character the name encoding lacks, so it cannot be "
            "written in it: give --names utf-8 or --names raw";
    return ok;
}

}  // namespace duv
