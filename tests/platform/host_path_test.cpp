#include <gtest/gtest.h>

#include <string>

#include "platform/HostPath.h"

namespace duv {
namespace {

TEST(HostPath, BackslashesBecomeSlashesExceptInsideDoubleByteCharacters) {
    struct Case {
        std::string path, host;
    };
    const Case cases[] = {
        {"a\\b\\c", "a/b/c"},
        {"\\\\server\\share", "//server/share"},
        {"\x95\x5C", "\x95\x5C"},  // 0x5C is the second byte
        {"\x95\x5C\\x", "\x95\x5C/x"},
        {"\x95\\\\", "\x95\x5C/"},  // the first 0x5C is taken by the lead byte
        {"\x95 \\", "\x95 /"},      // a lead byte without trail stands alone
        {"\x81\x81\\", "\x81\x81/"},
        {"\x95", "\x95"},
        {"", ""},
        {"plain/slash", "plain/slash"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToHostPath(c.path.c_str()), c.host) << ::testing::PrintToString(c.path);
    }
}

}  // namespace
}  // namespace duv
