/*
 * Turns a passphrase from a file, the environment or the terminal into key bytes for an archive.
 * Obtain runs Given first, which prefers the file to the environment variable, and goes on to Ask
 * only when Given fails with an empty error. A passphrase file that cannot be read therefore ends
 * the attempt instead of leading to a prompt. Whichever way the text came, PassphraseKeyBytes
 * converts it in the encoding the object was built with.
 */
#include "tool/PassphraseSource.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "text/NativePath.h"
#include "tool/InputFile.h"
#include "tool/Terminal.h"

#ifdef _WIN32
#include "platform/Win32.h"
#endif

namespace duv {
namespace fs = std::filesystem;
namespace {

// The first line of the stream, without "\n" or "\r\n". Fails when the line
// is longer than kMaxPassphraseBytes (nothing more is read then, so no
// endless input can make it grow) and when the stream ends before its first
// byte: an empty file names no passphrase (an empty one is a line end alone).
bool ReadFirstLine(std::FILE* in, std::string* line, std::string* problem) {
    line->clear();
    errno = 0;
    int c = std::fgetc(in);
    if (c == EOF) {
        *problem = std::ferror(in) ? std::strerror(errno ? errno : EIO) : "it is empty";
        return false;
    }
    for (; c != EOF && c != '\n'; c = std::fgetc(in)) {
        // The test lets one byte more than the limit in, so that 1024 bytes followed by "\r\n"
        // still pass: the line grows to 1025, the "\r" is dropped below and 1024 remain.
        if (line->size() > kMaxPassphraseBytes) break;
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (line->size() > kMaxPassphraseBytes) {
        *problem =
            "its first line is longer than " + std::to_string(kMaxPassphraseBytes) + " bytes";
        return false;
    }
    // A read error in the middle of the line also ends the loop, and without this check the part
    // read so far would pass as the whole passphrase. A plain end of file is accepted as the line
    // end.
    if (std::ferror(in)) {
        *problem = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

#ifdef _WIN32
std::string WideToUtf8(const wchar_t* wide, int length) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), n, nullptr, nullptr);
    return text;
}

// The console hands over bytes of its input code page: made UTF-8 here.
void ConsoleToUtf8(std::string& text) {
    if (text.empty()) return;
    const UINT page = GetConsoleCP();
    int n = MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // Text that cannot be converted stays as it was typed.
    if (n <= 0) return;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    std::string utf8 = WideToUtf8(wide.data(), n);
    // The old bytes are wiped first, because the assignment below drops or reuses their buffer.
    Wipe(text);
    text = std::move(utf8);
    for (wchar_t& w : wide) w = 0;
}
#endif

}  // namespace

// Only looks for a source: the file is not opened, so true does not mean that Given will succeed.
bool PassphraseSource::GivenUpFront() const {
    std::string text;
    bool given = !file.empty() || EnvironmentPassphrase(&text);
    Wipe(text);
    return given;
}

bool PassphraseSource::ReadFile(std::string* text, std::string* error) const {
    InputFile input;
    std::string why;
    if (input.Open(file, &why) && ReadFirstLine(input.Stream(), text, &why)) return true;
    // A failed read can leave part of the line in text.
    Wipe(*text);
    *error = "cannot read the passphrase file " + ShowPath(PathFromArgument(file)) + ": " + why;
    return false;
}

bool PassphraseSource::Given(ByteString* passphrase, std::string* error) const {
    std::string text;
    if (!file.empty()) {
        if (!ReadFile(&text, error)) return false;
        return PassphraseKeyBytes(text, encoding, passphrase, error);
    }
    if (EnvironmentPassphrase(&text)) return PassphraseKeyBytes(text, encoding, passphrase, error);
    return false;
}

bool PassphraseSource::Ask(const std::string& what, bool confirm, ByteString* passphrase,
                           std::string* error) const {
    std::string text;
    if (!ReadSecretLine("Passphrase for " + what + ": ", &text)) {
        *error = "a passphrase is needed: give it with --passphrase-file or " +
                 std::string(kPassphraseVariable);
        return false;
    }
#ifdef _WIN32
    ConsoleToUtf8(text);
#endif
    if (confirm) {
        std::string again;
        bool read = ReadSecretLine("Repeat the passphrase: ", &again);
#ifdef _WIN32
        ConsoleToUtf8(again);
#endif
        // A failed second read must count as a difference by itself: if the first answer was
        // empty, an untouched again would equal it.
        const bool same = read && again == text;
        Wipe(again);
        if (!same) {
            Wipe(text);
            *error = "the passphrases differ";
            return false;
        }
    }
    return PassphraseKeyBytes(text, encoding, passphrase, error);
}

bool PassphraseSource::Obtain(const std::string& what, bool confirm, ByteString* passphrase,
                              std::string* error) const {
    // An empty error after Given is what says that nothing was given, so an old message left here
    // would suppress the prompt.
    error->clear();
    if (Given(passphrase, error)) return true;
    if (!error->empty()) return false;
    return Ask(what, confirm, passphrase, error);
}

}  // namespace duv
