/*
 * Fetches passphrase text from the environment and turns such text into key bytes, wiping the
 * caller's text on success and failure alike.
 */
#include "session/PassphraseKey.h"

#include <cstdlib>

#ifdef _WIN32
#include <cwchar>

#include "platform/Win32.h"
#endif

namespace duv {

bool EnvironmentPassphrase(std::string* text) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(L"GCA_PASSPHRASE");
    if (!value) return false;
    const int length = static_cast<int>(std::wcslen(value));
    // The explicit length leaves out the terminator, so n counts only the text's UTF-8 bytes; a
    // set but empty value gives 0 and still returns true.
    const int n = WideCharToMultiByte(CP_UTF8, 0, value, length, nullptr, 0, nullptr, nullptr);
    text->assign(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, value, length, text->data(), n, nullptr, nullptr);
    return true;
#else
    const char* value = std::getenv(kPassphraseVariable);
    if (!value) return false;
    *text = value;
    return true;
#endif
}

void Wipe(std::string& secret) {
    // Writing through volatile keeps the compiler from dropping the zeroing as dead stores ahead
    // of clear().
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

bool PassphraseKeyBytes(std::string& text, NameEncoding encoding, ByteString* key,
                        std::string* error) {
    // Raw skips decoding, so bytes that are not valid UTF-8 reach the key unchanged.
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
