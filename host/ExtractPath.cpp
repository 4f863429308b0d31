#include "host/ExtractPath.h"

#include "platform/ShiftJis.h"
#include "text/TerminalText.h"

#if defined(_WIN32)
#include "platform/Win32.h"
#else
#include <iconv.h>
#endif

namespace duv {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

#if defined(_WIN32)
bool DecodeCp932(const std::string& bytes, CodePoints* out) {
    const int n =
        MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), wide.data(), n);
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        }
        out->push_back(c);
    }
    return true;
}
#else
bool DecodeCp932(const std::string& bytes, CodePoints* out) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == iconv_t(-1)) return false;
    std::string utf8(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = utf8.data();
    size_t toLeft = utf8.size();
    const size_t result = iconv(converter, &in, &inLeft, &to, &toLeft);
    iconv_close(converter);
    if (result == size_t(-1) || inLeft != 0) return false;
    utf8.resize(utf8.size() - toLeft);
    *out += DecodeUtf8(utf8);
    return true;
}
#endif

}  // namespace

std::vector<std::string> SplitMemberName(const std::string& name) {
    std::vector<std::string> parts(1);
    const char* s = name.c_str();
    const char* end = s + name.size();
    while (s < end) {
        if (IsSeparator(*s)) {
            parts.emplace_back();
            ++s;
            continue;
        }
        const uint32_t n = s + 1 < end ? ShiftJisCharLength(s) : 1;
        parts.back().append(s, n);
        s += n;
    }
    return parts;
}

CodePoints DecodeMemberText(const std::string& bytes) {
    CodePoints text;
    if (DecodeCp932(bytes, &text)) return text;
    text.clear();
    // Character by character, so that one bad character does not hide the rest.
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = i + 1 < bytes.size() ? ShiftJisCharLength(bytes.c_str() + i) : 1;
        const std::string character = bytes.substr(i, n);
        const auto first = static_cast<unsigned char>(character[0]);
        if (n == 1 && first < 0x80) {
            text.push_back(first);
        } else if (!DecodeCp932(character, &text)) {
            for (unsigned char b : character) text.push_back(EscapeByte(b));
        }
        i += n;
    }
    return text;
}

MemberPath ResolveMemberName(const std::string& name, bool windowsRules) {
    MemberPath path;
    path.stored = SplitMemberName(name);
    std::vector<CodePoints> decoded;
    for (const std::string& part : path.stored) decoded.push_back(DecodeMemberText(part));
    SafePath safe = MakeSafePath(decoded, windowsRules);
    if (!safe.ok) {
        path.reason = safe.reason;
        path.stored.clear();
        return path;
    }
    path.folder = path.stored.size() > safe.components.size();
    path.stored.resize(safe.components.size());
    path.components = std::move(safe.components);
    path.ok = true;
    return path;
}

std::string ShowMemberName(const std::string& name) {
    std::string shown;
    const std::vector<std::string> parts = SplitMemberName(name);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) shown += '\\';
        shown += EscapeForTerminal(DecodeMemberText(parts[i]));
    }
    return shown;
}

}  // namespace duv
