/*
 * Decides whether a member name may be stored, and encodes the ones that may. Text is split at
 * separators here, while stored bytes are split by the codec; both routes end in the same
 * component check, so they refuse the same shapes of name. The check stops at the first fault and
 * describes it in error.
 */
#include "text/MemberName.h"

namespace duv {
namespace {

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

bool IsDrive(const CodePoints& component) {
    // Setting bit 0x20 turns 'C' (0x43) into 'c' (0x63), so one range test covers both cases.
    const char32_t c = component.empty() ? 0 : (component[0] | 0x20);
    return component.size() >= 2 && c >= 'a' && c <= 'z' && component[1] == ':';
}

std::vector<CodePoints> SplitText(const CodePoints& text) {
    // Starting with one component means empty text still yields one, which the check's
    // components[0] relies on after its count test.
    std::vector<CodePoints> components(1);
    for (char32_t c : text) {
        if (c == '/' || (kBackslashSeparates && c == '\\'))
            components.emplace_back();
        else
            components.back().push_back(c);
    }
    return components;
}

}  // namespace

bool CheckMemberComponents(const std::vector<CodePoints>& components, FolderEntries folders,
                           std::string* error) {
    size_t count = components.size();
    // "docs/" arrives as "docs" and "", so count drops to 1 and the loop never sees the empty end.
    // Where folders are refused it stays, and the loop reports it.
    if (count >= 2 && components.back().empty() && folders == FolderEntries::Allowed) --count;
    if (count == 0 || (count == 1 && components[0].empty())) {
        *error = "an empty name";
        return false;
    }
    if (components[0].empty()) {
        *error = "an absolute name (it starts with a separator)";
        return false;
    }
    if (IsDrive(components[0])) {
        *error = "a drive letter ('" + EncodeUtf8(components[0].substr(0, 2)) + "')";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const CodePoints& part = components[i];
        if (part.empty()) {
            *error = i + 1 == components.size() ? "it ends in a separator"
                                                : "an empty part (two separators in a row)";
            return false;
        }
        if (part == U"." || part == U"..") {
            *error = "a '" + EncodeUtf8(part) + "' part";
            return false;
        }
        if (part.find(U'\0') != CodePoints::npos) {
            *error = "a NUL character";
            return false;
        }
    }
    return true;
}

bool EncodeMemberName(const NameCodec& codec, const CodePoints& text, FolderEntries folders,
                      ByteString* stored, std::string* error) {
    const std::vector<CodePoints> components = SplitText(text);
    // The codec runs only on components that passed, so a refused name leaves stored untouched.
    return CheckMemberComponents(components, folders, error) &&
           codec.Encode(components, stored, error);
}

bool CheckStoredName(const NameCodec& codec, const ByteString& stored, FolderEntries folders,
                     std::string* error) {
    return CheckMemberComponents(codec.Split(stored), folders, error);
}

}  // namespace duv
