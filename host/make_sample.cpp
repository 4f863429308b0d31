// Rebuilds the demo archive host/sample/sample.gca:
//
//   make_sample host/sample/sample.gca
//
// An ordinary archive with coded member data and a CRC-guarded header: three
// small text members, one of them under a Shift-JIS name whose first
// character (0x95 0x5C) has the backslash byte as its second half.
#include <cstdio>
#include <string>
#include <vector>

#include "writer/GcaWriter.h"

namespace {

const char kReadme[] =
    "GCA sample archive\r\n"
    "==================\r\n"
    "\r\n"
    "This archive was made by host/make_sample with the project's archive writer.\r\n"
    "Its member data are coded blocks: the Burrows-Wheeler transform of each block,\r\n"
    "its move-to-front ranks and runs under adaptive bit models, and an LZP stage.\r\n"
    "The header is guarded by a CRC-32, and so is every member.\r\n"
    "\r\n"
    "Members:\r\n"
    "  readme.txt         this text\r\n"
    "  docs\\<cover>.txt   a Shift-JIS name with 0x5C as a second byte\r\n"
    "  docs\\changes.txt   a longer text that compresses well\r\n";

// "docs\" and the two characters U+8868 U+7D19 ("cover") in Shift-JIS, ".txt".
const char kCoverName[] = "docs\\\x95\x5C\x8E\x86.txt";

// The same two characters and U+306E U+30C6 U+30AD U+30B9 U+30C8 U+3002
// ("... text."), then an ASCII line.
const char kCover[] =
    "\x95\x5C\x8E\x86\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x42\r\n"
    "The first character of this member's name is 0x95 0x5C: not a folder separator.\r\n";

std::string Changes() {
    std::string text = "Changes\r\n=======\r\n\r\n";
    const char* items[] = {"header block", "entry table", "member data", "solid index"};
    for (int release = 1; release <= 12; ++release) {
        for (const char* item : items) {
            text += "release " + std::to_string(release) + ": checked the " + item +
                    " against its CRC-32 and found it intact.\r\n";
        }
    }
    return text;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.gca\n");
        return 2;
    }
    std::vector<duv::WriterMember> members(3);
    members[0].name = "readme.txt";
    members[0].data = Bytes(kReadme);
    members[1].name = kCoverName;
    members[1].data = Bytes(kCover);
    members[2].name = "docs\\changes.txt";
    members[2].data = Bytes(Changes());

    duv::WriterOptions options;  // GCA0, coded data, CRC-guarded header and members
    std::string error;
    if (!duv::GcaWriter(options).Write(argv[1], members, &error)) {
        std::fprintf(stderr, "make_sample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
