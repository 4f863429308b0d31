/*
 * Sends stored names through the same two steps, a Shift-JIS split by NameCodec and then
 * MakeSafePath, and compares the joined result with a path or a refusal mark. The split comes
 * first, so a backslash inside a double-byte character never reaches the path rules as a
 * separator.
 */
#include <gtest/gtest.h>

#include <string>

#include "tool/NameCodec.h"
#include "tool/SafePath.h"

namespace duv {
namespace {

// The mapped path joined with '/', or "!" for a refused name.
std::string Map(const std::string& stored, bool windows) {
    SafePath safe = MakeSafePath(NameCodec(NameEncoding::Cp932).Split(stored), windows);
    if (!safe.ok) return "!";
    std::string joined;
    for (const CodePoints& c : safe.components) {
        if (!joined.empty()) joined += '/';
        joined += EncodeUtf8(c);
    }
    return joined;
}

TEST(SafePathTest, NamesThatLeaveTheFolderAreRefusedEverywhere) {
    const char* refused[] = {
        "..\\evil", "/abs",  "\\abs", "\\\\server\\share\\x", "C:\\x",  "c:x",
        "",         ".",     "\\",    "a\\..\\..\\b",         "a/../b", "..",
        "./.",      "a\\..",
    };
    // Both settings run over the same list, so a drive prefix such as C: is refused even when
    // windows is false.
    for (bool windows : {false, true})
        for (const char* name : refused) EXPECT_EQ(Map(name, windows), "!") << name;
}

TEST(SafePathTest, MapsOrdinaryNames) {
    struct Case {
        const char* stored;
        bool windows;
        const char* path;
    };
    // The eight bytes of the undecodable name give eight characters: each pair becomes two
    // underscores, the dots in the middle stay, and the last two dots turn into underscores
    // because they end the component, as in "trail. ".
    const Case cases[] = {
        {"a\\b.txt", false, "a/b.txt"},
        {".\\a\\\\b\\", false, "a/b"},
        {"...", false, "..."},
        {"ab:c", false, "ab:c"},
        // An undecodable pair whose second byte is 0x5C is no separator, on
        // Windows neither (it becomes '_' there).
        {"\x82\\..\x82\\..", true, "__..____"},
        {"a<b>c:d\"e|f?g*h", true, "a_b_c_d_e_f_g_h"},
        {"tab\there", true, "tab_here"},
        {"trail. ", true, "trail__"},
        {"...", true, "___"},
        {".. ", true, "___"},
        {"CON", true, "_CON"},
        {"dir\\nul.txt", true, "dir/_nul.txt"},
        {"Com1", true, "_Com1"},
        {"LPT9.log", true, "_LPT9.log"},
        {"COM0", true, "COM0"},
        {"CONSOLE", true, "CONSOLE"},
        {"x\x82", true, "x_"},
        {"d\\x:y", true, "d/x_y"},
    };
    for (const Case& c : cases) EXPECT_EQ(Map(c.stored, c.windows), c.path) << c.stored;
}

}  // namespace
}  // namespace duv
