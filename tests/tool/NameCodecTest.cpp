#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/NameCodec.h"
#include "text/NativePath.h"

namespace duv {
namespace {

std::string Utf8(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

std::vector<std::string> SplitToUtf8(NameEncoding encoding, const std::string& stored) {
    std::vector<std::string> parts;
    for (const CodePoints& c : NameCodec(encoding).Split(stored)) parts.push_back(EncodeUtf8(c));
    return parts;
}

TEST(NameCodecTest, SplitsOnSeparatorsOutsideDoubleByteCharacters) {
    struct Case {
        NameEncoding encoding;
        std::string stored;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        // 0x95 0x5C is one character whose second byte is the backslash.
        {NameEncoding::Cp932, "\x95\x5C\\a.txt", {Utf8(u8"表"), "a.txt"}},
        {NameEncoding::Cp932, "\x83\x5C\x81\x5B\x83\x67.txt", {Utf8(u8"ソート.txt")}},
        {NameEncoding::Cp932, "\xCC\xA7\xB2\xD9", {Utf8(u8"ﾌｧｲﾙ")}},
        {NameEncoding::Cp932, "a/b\\c", {"a", "b", "c"}},
        {NameEncoding::Cp932, "\\abs", {"", "abs"}},
        {NameEncoding::Cp932, "", {""}},
        // A lead byte with no trail byte after it stands alone and does not decode.
        {NameEncoding::Cp932, "x\x82", {"x\x82"}},
        // A pair that does not decode stays one character: its 0x5C separates nothing.
        {NameEncoding::Cp932, "\x82\\y", {"\x82\\y"}},
        {NameEncoding::Cp932, "\x82\\..\\x", {"\x82\\..", "x"}},
        // Raw names are split as Shift-JIS too: a double-byte character stays
        // whole even when its bytes are not decoded.
        {NameEncoding::Raw, "\x95\x5C\\a", {"\x95\\", "a"}},
        {NameEncoding::Raw, "\x83\x5C\x81\x5B.txt", {"\x83\\\x81[.txt"}},
        // In UTF-8 every backslash separates.
        {NameEncoding::Utf8, Utf8(u8"é\\x"), {Utf8(u8"é"), "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitToUtf8(c.encoding, c.stored), c.parts) << c.stored;
}

TEST(NameCodecTest, UndecodableBytesBecomeEscapedBytes) {
    CodePoints shown = NameCodec(NameEncoding::Cp932).Decode("a\x82");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(IsEscapedByte(shown[1]));
    EXPECT_EQ(EscapedByteValue(shown[1]), 0x82);
    CodePoints raw = NameCodec(NameEncoding::Raw).Decode("\xE9t\xE9");
    EXPECT_EQ(raw, (CodePoints{EscapeByte(0xE9), 't', EscapeByte(0xE9)}));
}

TEST(NameCodecTest, EncodesComponentsBackToStoredBytes) {
    const std::string stored[] = {
        "\x95\x5C\\\x8E\xA6.txt", "plain\\dir\\file", "x\x82", "\xCC\xA7", "a\\\xFF\xFE",
    };
    for (NameEncoding encoding : {NameEncoding::Cp932, NameEncoding::Raw}) {
        NameCodec codec(encoding);
        for (const std::string& name : stored) {
            ByteString back;
            std::string error;
            ASSERT_TRUE(codec.Encode(codec.Split(name), &back, &error)) << error;
            EXPECT_EQ(back, name);
        }
    }
}

TEST(NameCodecTest, StoresRawShiftJisFileNamesWhoseSecondByteIsABackslash) {
    // On disk as Shift-JIS bytes (not UTF-8): the file name decodes to escaped
    // bytes and a plain backslash, which belongs to the character before it.
    const std::string onDisk = "\x95\x5C\x8E\xA6.txt";
    NameCodec cp932(NameEncoding::Cp932);
    ByteString stored;
    std::string error;
    ASSERT_TRUE(cp932.Encode({U"docs", DecodeUtf8(onDisk)}, &stored, &error)) << error;
    EXPECT_EQ(stored, "docs\\" + onDisk);
    EXPECT_EQ(cp932.Split(stored).size(), 2u);
    // Raw names keep it the same way; in UTF-8, where every backslash
    // separates, it cannot be stored.
    ByteString raw;
    ASSERT_TRUE(NameCodec(NameEncoding::Raw).Encode({DecodeUtf8(onDisk)}, &raw, &error)) << error;
    EXPECT_EQ(raw, onDisk);
    ByteString out;
    EXPECT_FALSE(NameCodec(NameEncoding::Utf8).Encode({DecodeUtf8(onDisk)}, &out, &error));
}

#ifndef _WIN32
TEST(NameCodecTest, FileNamesThatAreNotUtf8AreTakenAsTheirBytes) {
    // Half-width katakana in Shift-JIS: CC A7 alone would also be UTF-8 (U+0327).
    const std::string onDisk = "\xCC\xA7\xB2\xD9.txt";
    ByteString stored;
    std::string error;
    ASSERT_TRUE(NameCodec(NameEncoding::Cp932).Encode({FileNameText(onDisk)}, &stored, &error))
        << error;
    EXPECT_EQ(stored, onDisk);
    EXPECT_EQ(FileNameText(Utf8(u8"\u00e9t\u00e9")), U"\u00e9t\u00e9");
}
#endif

TEST(NameCodecTest, RefusesWhatTheEncodingCannotHold) {
    NameCodec cp932(NameEncoding::Cp932);
    ByteString out;
    std::string error;
    EXPECT_FALSE(cp932.Encode({DecodeUtf8(Utf8(u8"smile😀"))}, &out, &error));
    EXPECT_NE(error.find("U+1F600"), std::string::npos);
    EXPECT_FALSE(cp932.Encode({U"a\\b"}, &out, &error));
    ASSERT_TRUE(NameCodec(NameEncoding::Utf8).Encode({U"\u00e9", U"x"}, &out, &error));
    EXPECT_EQ(out, "\xC3\xA9\\x");
}

}  // namespace
}  // namespace duv
