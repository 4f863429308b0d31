/*
 * Converts names between code points and the file system's own form, with one set of functions for
 * Windows and one for POSIX systems. On Windows text passes through UTF-16, and paths need
 * FileSystemPath before most system calls; elsewhere the bytes are used directly and descriptors
 * from OpenAnyLength do that work. Listing and identifying files hold a handle or descriptor only
 * for the length of the call, and no state is kept between calls.
 */
#include "text/NativePath.h"

#include <system_error>

#include "text/TextEscape.h"

#ifdef _WIN32
#include "platform/Win32.h"
// shellapi.h needs the declarations of windows.h before it.
#include <io.h>
#include <shellapi.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output/SystemPath.h"
#endif

namespace duv {
namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// Characters above U+FFFF become surrogate pairs: U+1F600 less 0x10000 is 0xF600, which gives D83D
// from its upper bits and DE00 from its lower ten. An escaped byte becomes '_', as MakeSafePath
// does under the Windows rules.
std::wstring ToWide(std::u32string_view text) {
    std::wstring wide;
    for (char32_t c : text) {
        if (IsEscapedByte(c)) c = '_';
        if (c >= 0x10000) {
            c -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(c));
        }
    }
    return wide;
}

// Joins pairs again, so D83D DE00 gives U+1F600. A surrogate without its partner becomes U+FFFD,
// and such a name does not convert back to itself.
CodePoints FromWide(std::wstring_view wide) {
    CodePoints text;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        text.push_back(c);
    }
    return text;
}

std::string WideToUtf8(std::wstring_view wide) {
    return EncodeUtf8(FromWide(wide));
}

// WC_NO_BEST_FIT_CHARS keeps the system from substituting look-alike characters, which would leave
// exact true for a path that names another file.
ByteString WideToAnsi(const std::wstring& wide, bool* exact) {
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
    // The length -1 made n count the terminating NUL, which is cut off here.
    ansi.resize(static_cast<size_t>(n - 1));
    *exact = !usedDefault;
    return ansi;
}

}  // namespace

// Appending an absolute path, or one on another drive, discards what came before it, so the
// components must be split and checked beforehand.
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

ByteString LibraryPath(const fs::path& path) {
    bool exact = false;
    ByteString ansi = WideToAnsi(path.native(), &exact);
    if (exact) return ansi;
    // GetShortPathNameW returns 0 on failure and the needed size when the buffer is too small, so
    // only values between are a path. If the short form does not fit the code page either, the
    // first, inexact conversion is returned.
    wchar_t shortPath[32768];
    DWORD n = GetShortPathNameW(path.c_str(), shortPath, 32768);
    if (n > 0 && n < 32768) {
        ByteString shortAnsi = WideToAnsi(shortPath, &exact);
        if (exact) return shortAnsi;
    }
    return ansi;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
    // One block holds both the pointers and the strings, so it is freed only after the arguments
    // have been copied.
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
    return fs::path(utf8);
}

CodePoints FileNameText(const fs::path& name) {
    // A name that is not UTF-8 as a whole is in some 8-bit encoding, most
    // often Shift-JIS: it is taken as its bytes, never partly decoded (a
    // half-width katakana pair such as CC A7 is also a valid UTF-8 sequence).
    CodePoints text = DecodeUtf8(name.native());
    // One escaped byte rejects the whole decoding. In CC A7 B1 the first two bytes decode but B1
    // does not, so the result is three escaped bytes.
    bool wholeUtf8 = true;
    for (char32_t c : text) wholeUtf8 = wholeUtf8 && !IsEscapedByte(c);
    if (wholeUtf8) return text;
    CodePoints bytes;
    // ASCII bytes stay plain: 83 5C gives an escaped 83 and a backslash, a pair that
    // NameCodec::Encode can join again.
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

#ifdef _WIN32
namespace {
constexpr wchar_t kLongPathPrefix[] = L"\\\\?\\";
constexpr size_t kMaxPath = 260;
}  // namespace

// The long form starts at 248 characters (260 - 12), because Windows keeps room for an 8.3 file
// name when it creates a folder. A path that already has the prefix comes back unchanged, so a
// second call does nothing.
fs::path FileSystemPath(const fs::path& path) {
    const std::wstring& native = path.native();
    if (native.size() < kMaxPath - 12 || native.rfind(kLongPathPrefix, 0) == 0) return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    // Behind the prefix Windows takes the text literally and resolves neither ".." nor '/', so
    // both are settled first. This can also shorten the path enough to need no prefix.
    std::wstring text = absolute.lexically_normal().native();
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    if (text.size() < kMaxPath - 12) return fs::path(text);
    // A network path \\server\share becomes \\?\UNC\server\share, losing its own two leading
    // backslashes.
    if (text.rfind(L"\\\\", 0) == 0) return fs::path(L"\\\\?\\UNC\\" + text.substr(2));
    return fs::path(kLongPathPrefix + text);
}

bool ListFolder(const fs::path& folder, std::vector<FolderEntry>* entries, std::string* error) {
    entries->clear();
    const fs::path base = FileSystemPath(folder);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((base / L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        *error = std::system_category().message(static_cast<int>(GetLastError()));
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        // The name can push the path over the limit when the folder alone is below it: 240
        // characters, a separator and a 20-character name make 261.
        entry.path = FileSystemPath(base / name);
        entry.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.regular = !entry.folder && (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
        // The attributes above are the link's own, while status follows it. Clearing both kinds
        // keeps a link to a missing folder from being listed as a folder.
        if (entry.link) {
            std::error_code ec;
            entry.dangling = !fs::exists(fs::status(entry.path, ec));
            if (entry.dangling) entry.folder = entry.regular = false;
        }
        entries->push_back(std::move(entry));
    } while (FindNextFileW(find, &found));
    // Read before FindClose, which may replace the code. FindNextFileW returns false at the normal
    // end too, and only this code tells the two apart. Entries found before a failure stay in the
    // list.
    const DWORD last = GetLastError();
    FindClose(find);
    if (last != ERROR_NO_MORE_FILES) {
        *error = std::system_category().message(static_cast<int>(last));
        return false;
    }
    return true;
}

namespace {

// The index comes in two halves: high 1 and low 2 give 0x100000002. The high half is widened
// first, since shifting a 32-bit value by 32 is undefined.
bool IdentifyHandle(HANDLE handle, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->node = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

bool IdentifyFile(const fs::path& path, FileIdentity* identity) {
    // FILE_FLAG_BACKUP_SEMANTICS opens folders too; no access right is asked for.
    HANDLE handle = CreateFileW(FileSystemPath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = IdentifyHandle(handle, identity);
    CloseHandle(handle);
    return ok;
}

bool IdentifyFile(std::FILE* file, FileIdentity* identity, uint64_t* size) {
    // The handle still belongs to the stream, so it is not closed here.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER length;
    if (!IdentifyHandle(handle, identity) || !GetFileSizeEx(handle, &length)) return false;
    *size = uint64_t(length.QuadPart);
    return true;
}

std::string ShowLibraryText(const ByteString& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return EscapeForTerminal(FromWide(wide), false);
}

std::string ShowPath(const fs::path& path) {
    CodePoints text = FileNameText(path);
    if (text.rfind(U"\\\\?\\", 0) == 0) text.erase(0, 4);
    return EscapeForTerminal(text, false);
}
#else
namespace {

// A descriptor only to look at the file: needs no read permission.
#ifdef O_PATH
constexpr int kLookOnly = O_PATH;
#else
// Without O_NONBLOCK, opening a FIFO would wait for a writer.
constexpr int kLookOnly = O_RDONLY | O_NONBLOCK;
#endif

}  // namespace

fs::path FileSystemPath(const fs::path& path) {
    return path;
}

std::string ShowLibraryText(const ByteString& text) {
    return EscapeForTerminal(DecodeUtf8(text));
}

bool ListFolder(const fs::path& folder, std::vector<FolderEntry>* entries, std::string* error) {
    entries->clear();
    const int fd = OpenAnyLength(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // Once fdopendir succeeds the stream owns fd, which stays usable for fstatat until closedir
    // closes it. If it fails, fd must be closed separately.
    DIR* list = fd < 0 ? nullptr : fdopendir(fd);
    if (!list) {
        *error = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    // readdir returns null both at the end and on error, and only errno tells which. It is cleared
    // again after each entry because fstatat may have set it.
    errno = 0;
    while (const dirent* found = readdir(list)) {
        const std::string name = found->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry entry;
        entry.path = folder / name;
        struct stat info;
        // The first call looks at the entry itself to notice a link; the second follows it and
        // overwrites info, so folder and regular describe the target. A missing target makes the
        // link dangling, while another error, such as a loop of links, goes to problem. The entry
        // is listed in each case.
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.problem = std::strerror(errno);
        } else {
            entry.link = S_ISLNK(info.st_mode);
            if (entry.link && fstatat(fd, name.c_str(), &info, 0) != 0) {
                entry.dangling = errno == ENOENT;
                if (!entry.dangling) entry.problem = std::strerror(errno);
            } else {
                entry.folder = S_ISDIR(info.st_mode);
                entry.regular = S_ISREG(info.st_mode);
            }
        }
        entries->push_back(std::move(entry));
        errno = 0;
    }
    const int failure = errno;
    closedir(list);
    if (failure) *error = std::strerror(failure);
    return failure == 0;
}

bool IdentifyFile(const fs::path& path, FileIdentity* identity) {
    const int fd = OpenAnyLength(path.c_str(), kLookOnly);
    if (fd < 0) return false;
    struct stat info;
    const bool ok = fstat(fd, &info) == 0;
    close(fd);
    if (ok) *identity = {uint64_t(info.st_dev), uint64_t(info.st_ino)};
    return ok;
}

bool IdentifyFile(std::FILE* file, FileIdentity* identity, uint64_t* size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return false;
    *identity = {uint64_t(info.st_dev), uint64_t(info.st_ino)};
    *size = uint64_t(info.st_size);
    return true;
}

std::string ShowPath(const fs::path& path) {
    return EscapeForTerminal(FileNameText(path));
}
#endif

std::FILE* OpenFileForReading(const fs::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    const int fd = OpenAnyLength(path.c_str(), O_RDONLY);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
    // A stream closes fd along with itself; without one it has to be closed here.
    if (fd >= 0 && !file) close(fd);
    return file;
#endif
}

// Uses ComponentsToPath so that a single name converts exactly as it does inside a whole path.
fs::path::string_type NativeComponent(const CodePoints& component) {
    return ComponentsToPath({component}).native();
}

}  // namespace duv
