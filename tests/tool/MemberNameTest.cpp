#include <gtest/gtest.h>

#include <string>

#include "text/MemberName.h"
#include "text/NameCodec.h"

namespace duv {
namespace {

// Every writer's rule for the names it stores, as text and as stored bytes.
TEST(MemberNameTest, RefusesWhatExtractionWouldRefuse) {
    struct Case {
        std::u32string text;
        bool storedAsFile;    // accepted where folder entries are not
        bool storedAsFolder;  // accepted where they are
        std::string stored;   // the bytes when accepted
    };
    const Case cases[] = {
        {U"a.txt", true, true, "a.txt"},
        {U"docs/a.txt", true, true, "docs\\a.txt"},
        {U"docs/", false, true, "docs\\"},
        {U"ab:c.txt", true, true, "ab:c.txt"},  // a colon past a drive letter is a character
        {U"x/C:y", true, true, "x\\C:y"},
        {U"..a/b..", true, true, "..a\\b.."},
        {U"", false, false, ""},
        {U"/", false, false, ""},
        {U"/abs.txt", false, false, ""},
        {U"../evil.txt", false, false, ""},
        {U"a/../b", false, false, ""},
        {U"./c.txt", false, false, ""},
        {U"a/.", false, false, ""},
        {U"a//b.txt", false, false, ""},
        {U"a//", false, false, ""},
        {U"C:/x.txt", false, false, ""},
        {U"c:x.txt", false, false, ""},
        {U"C:", false, false, ""},
        {std::u32string(U"a") + U'\0' + U"b", false, false, ""},
    };
    const NameCodec codec(NameEncoding::Cp932);
    for (const Case& c : cases) {
        for (FolderEntries folders : {FolderEntries::Refused, FolderEntries::Allowed}) {
            const bool expected =
                folders == FolderEntries::Allowed ? c.storedAsFolder : c.storedAsFile;
            ByteString stored;
            std::string error;
            const bool ok = EncodeMemberName(codec, c.text, folders, &stored, &error);
            EXPECT_EQ(ok, expected) << EncodeUtf8(c.text) << ": " << error;
            if (!ok) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            EXPECT_EQ(stored, c.stored);
            EXPECT_TRUE(CheckStoredName(codec, stored, folders, &error)) << error;
        }
    }
    // Stored bytes are split as the reader splits them.
    for (const char* bad : {"..\\x", "\\abs", "a\\\\b", ".\\c", "C:\\x", "a/../b"}) {
        std::string error;
        EXPECT_FALSE(CheckStoredName(codec, bad, FolderEntries::Allowed, &error)) << bad;
    }
}

}  // namespace
}  // namespace duv
