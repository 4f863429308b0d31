#include "tool/PassphraseSource.h"

#include <cstdio>
#include <cstdlib>

#include "tool/NativePath.h"
#include "tool/Terminal.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace duv {
namespace {

std::FILE* OpenForReading(const std::string& utf8Path) {
    if (utf8Path == "-") return stdin;
#ifdef _WIN32
    return _wfopen(PathFromArgument(utf8Path).c_str(), L"rb");
#else
    return std::fopen(utf8Path.c_str(), "rb");
#endif
}

// The first line of the stream, without "\n" or "\r\n".
bool ReadFirstLine(std::FILE* in, std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return !std::ferror(in);
}

}  // namespace

void Wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

bool PassphraseSource::Given(ByteString* passphrase, std::string* error) const {
    if (!file.empty()) {
        std::FILE* in = OpenForReading(file);
        if (!in) {
            *error = "cannot read the passphrase file";
            return false;
        }
        bool ok = ReadFirstLine(in, passphrase);
        if (in != stdin) std::fclose(in);
        if (!ok) *error = "cannot read the passphrase file";
        return ok;
    }
    if (const char* value = std::getenv(kPassphraseVariable)) {
        *passphrase = value;
        return true;
    }
    return false;
}

bool PassphraseSource::Ask(const std::string& what, bool confirm, ByteString* passphrase,
                           std::string* error) const {
    if (!ReadSecretLine("Passphrase for " + what + ": ", passphrase)) {
        *error = "a passphrase is needed: give it with --passphrase-file or " +
                 std::string(kPassphraseVariable);
        return false;
    }
    if (!confirm) return true;
    std::string again;
    bool same = ReadSecretLine("Repeat the passphrase: ", &again) && again == *passphrase;
    Wipe(again);
    if (!same) {
        Wipe(*passphrase);
        *error = "the passphrases differ";
    }
    return same;
}

bool PassphraseSource::Obtain(const std::string& what, bool confirm, ByteString* passphrase,
                              std::string* error) const {
    error->clear();
    if (Given(passphrase, error)) return true;
    if (!error->empty()) return false;
    return Ask(what, confirm, passphrase, error);
}

}  // namespace duv
