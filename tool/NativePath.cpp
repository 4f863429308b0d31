/*
 * Converts between UTF-8 arguments, code points and the native paths of the platform, with one set
 * of functions for Windows and another for other systems. On Windows text passes through UTF-16.
 * Elsewhere a path is plain bytes that need not be UTF-8, so bytes that do not decode are carried
 * as escaped code points.
 */
#include "tool/NativePath.h"

#include "tool/TextEscape.h"

#ifdef _WIN32
#include "platform/Win32.h"
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#endif

namespace duv {
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindowsSeparators = true;
#else
constexpr bool kWindowsSeparators = false;
#endif

#ifdef _WIN32

namespace {

std::wstring ToWide(std::u32string_view text) {
    std::wstring wide;
    for (char32_t c : text) {
        // An escaped byte stands for no character that UTF-16 could hold, so the name gets an
        // underscore there.
        if (IsEscapedByte(c)) c = '_';
        if (c >= 0x10000) {
            // Splits the 20 bits left into a surrogate pair: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            c -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(c));
        }
    }
    return wide;
}

CodePoints FromWide(std::wstring_view wide) {
    CodePoints text;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // The reverse of ToWide: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
            // ++i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Windows allows unpaired surrogates in file names. They are no characters, so such a
            // name does not convert back to itself.
            c = 0xFFFD;
        }
        text.push_back(c);
    }
    return text;
}

std::string WideToUtf8(std::wstring_view wide) {
    return EncodeUtf8(FromWide(wide));
}

ByteString WideToAnsi(const std::wstring& wide, bool* exact) {
    // The first call measures; with length -1 the count includes the closing zero, which the
    // resize below drops. WC_NO_BEST_FIT_CHARS stops a character from silently becoming a similar
    // one, which would name another file.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) {
        *exact = false;
        return ByteString();
    }
    ByteString ansi(static_cast<size_t>(n), '\0');
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, ansi.data(), n, nullptr,
                        &usedDefault);
    ansi.resize(static_cast<size_t>(n - 1));
    *exact = !usedDefault;
    return ansi;
}

}  // namespace

// Components must be plain relative names: /= with an absolute path discards what was joined
// before.
fs::path ComponentsToPath(const std::vector<CodePoints>& components) {
    fs::path path;
    for (const CodePoints& component : components) path /= fs::path(ToWide(component));
    return path;
}

fs::path PathFromArgument(const std::string& utf8) {
    return fs::path(ToWide(DecodeUtf8(utf8)));
}

CodePoints FileNameText(const fs::path& name) {
    return FromWide(name.native());
}

// Gives the path in the ANSI code page. If a character has no place there, the short 8.3 name is
// tried; failing that, the inexact text is returned.
ByteString LibraryPath(const fs::path& path) {
    bool exact = false;
    ByteString ansi = WideToAnsi(path.native(), &exact);
    if (exact) return ansi;
    wchar_t shortPath[32768];
    DWORD n = GetShortPathNameW(path.c_str(), shortPath, 32768);
    // 0 means failure, and a value of at least the buffer size means that the name did not fit.
    if (n > 0 && n < 32768) {
        ByteString shortAnsi = WideToAnsi(shortPath, &exact);
        if (exact) return shortAnsi;
    }
    return ansi;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    // The wide command line keeps characters that the ANSI argv would lose. Its array is one
    // block, which LocalFree releases.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

#else

fs::path ComponentsToPath(const std::vector<CodePoints>& components) {
    fs::path path;
    for (const CodePoints& component : components) path /= fs::path(EncodeUtf8(component));
    return path;
}

fs::path PathFromArgument(const std::string& utf8) {
    // The bytes are kept as given, so a name that is not UTF-8 still opens.
    return fs::path(utf8);
}

CodePoints FileNameText(const fs::path& name) {
    // A name that is not UTF-8 as a whole is in some 8-bit encoding, most
    // often Shift-JIS: it is taken as its bytes, never partly decoded (a
    // half-width katakana pair such as CC A7 is also a valid UTF-8 sequence).
    CodePoints text = DecodeUtf8(name.native());
    // One escaped byte is enough to reject the decoded text and rebuild the name byte by byte,
    // with ASCII as itself.
    bool wholeUtf8 = true;
    for (char32_t c : text) wholeUtf8 = wholeUtf8 && !IsEscapedByte(c);
    if (wholeUtf8) return text;
    CodePoints bytes;
    for (unsigned char b : name.native()) bytes.push_back(b < 0x80 ? char32_t{b} : EscapeByte(b));
    return bytes;
}

ByteString LibraryPath(const fs::path& path) {
    return path.native();
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

#endif

std::string ShowPath(const fs::path& path) {
    return EscapeForTerminal(FileNameText(path), !kWindowsSeparators);
}

std::FILE* OpenFileForReading(const fs::path& path) {
#ifdef _WIN32
    // Native paths are wide here, so the file opens whatever the ANSI code page can hold.
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace duv
