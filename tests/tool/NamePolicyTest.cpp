// The member-name rule, applied the way the tool applies it (NameCodec split
// and decode, then MakeSafePath) and the way the host does (ResolveMemberName
// on the stored bytes): both must refuse the same names and map the others
// to the same path.
#include <gtest/gtest.h>

#include <string>

#include "host/ExtractPath.h"
#include "text/NameCodec.h"
#include "text/SafePath.h"

namespace duv {
namespace {

std::string Joined(const std::vector<CodePoints>& components) {
    std::string joined;
    for (const CodePoints& c : components) {
        if (!joined.empty()) joined += '/';
        joined += EncodeUtf8(c);
    }
    return joined;
}

// The mapped path joined with '/', or "!" for a refused name.
std::string ByTool(const std::string& stored, bool windows) {
    SafePath safe = MakeSafePath(NameCodec(NameEncoding::Cp932).Split(stored), windows);
    return safe.ok ? Joined(safe.components) : "!";
}

std::string ByHost(const std::string& stored, bool windows) {
    MemberPath path = ResolveMemberName(stored, windows);
    return path.ok ? Joined(path.components) : "!";
}

struct Case {
    std::string stored;
    bool windows;
    std::string path;  // "!": refused
};

void ExpectBoth(const Case& c) {
    EXPECT_EQ(ByTool(c.stored, c.windows), c.path) << "tool, windows=" << c.windows;
    EXPECT_EQ(ByHost(c.stored, c.windows), c.path) << "host, windows=" << c.windows;
}

TEST(NamePolicyTest, NamesThatLeaveTheFolderOrHideTheirEndAreRefusedEverywhere) {
    const std::string refused[] = {
        "..\\evil",
        "/abs",
        "\\abs",
        "\\\\server\\share\\x",
        "C:\\x",
        "c:x",
        "",
        ".",
        "\\",
        "a\\..\\..\\b",
        "a/../b",
        "..",
        "./.",
        "a\\..",
        "a\\.\\b",
        ".\\a",
        "a\\\\b",
        "C:",
        "z:name.txt",
        "C:dir\\x",
        std::string("visible.txt\0.exe", 16),
        std::string("dir\0\\x", 6),
    };
    for (bool windows : {false, true}) {
        for (const std::string& name : refused) {
            SCOPED_TRACE(ShowMemberName(name));
            ExpectBoth({name, windows, "!"});
        }
    }
}

TEST(NamePolicyTest, MapsOrdinaryNamesAlike) {
    const Case cases[] = {
        {"a\\b.txt", false, "a/b.txt"},
        {"a/b.txt", false, "a/b.txt"},
        {"dir\\", false, "dir"},  // a folder entry
        {"...", false, "..."},
        // 0x5C is the second byte of 表 and ソ in Shift-JIS: no separator.
        {"\x95\x5C\\\x83\x5C.txt", false, "\xE8\xA1\xA8/\xE3\x82\xBD.txt"},
        {"\x95\x5C\\\x83\x5C.txt", true, "\xE8\xA1\xA8/\xE3\x82\xBD.txt"},
        // An undecodable pair whose second byte is 0x5C is no separator, on
        // Windows neither (it becomes '_' there).
        {"\x82\\..\x82\\..", true, "__..____"},
        {"a<b>c\"e|f?g*h", true, "a_b_c_e_f_g_h"},
        {"tab\there", true, "tab_here"},
        {"trail. ", true, "trail__"},
        {"...", true, "___"},
        {".. ", true, "___"},
        {"CON", true, "_CON"},
        {"dir\\nul.txt", true, "dir/_nul.txt"},
        {"Com1", true, "_Com1"},
        {"LPT9.log", true, "_LPT9.log"},
        {"aux .txt", true, "_aux .txt"},
        {"COM0", true, "COM0"},
        {"CONSOLE", true, "CONSOLE"},
        {"x\x82", true, "x_"},
        {"CON", false, "CON"},
        {"trail. ", false, "trail. "},
        // ':' is an ordinary character on POSIX, a reserved one on Windows; only
        // a drive prefix (the first component's second character) is refused.
        {"man3\\Locale::gettext.3pm.gz", false, "man3/Locale::gettext.3pm.gz"},
        {"man3\\Locale::gettext.3pm.gz", true, "man3/Locale__gettext.3pm.gz"},
        {"dir\\file.txt:stream", false, "dir/file.txt:stream"},
        {"dir\\file.txt:stream", true, "dir/file.txt_stream"},
        {"ab:c", false, "ab:c"},
        {":c", true, "_c"},
        {"d\\C:x", false, "d/C:x"},
        {"d\\C:x", true, "d/C_x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ShowMemberName(c.stored));
        ExpectBoth(c);
    }
}

}  // namespace
}  // namespace duv
