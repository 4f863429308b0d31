// write_test_archive: an archive made by the writer library from a list of
// members given as bytes, for suites outside C++ that need names gca create
// refuses (absolute, "..", a drive, two members of one name) or options it
// never combines.
//
//   write_test_archive OUT [--gca1 | --gca3] [--solid] [--forward] [--store]
//                      [--encipher-header] [--encrypt-data] [--passphrase-hex HEX]
//                      [--block-size BYTES]
//
// Standard input holds one member a line: its stored name and its bytes, each
// in hexadecimal, separated by one space ("-" for no bytes). Exit status 0
// when the archive was written, 1 when the writer refused it, 2 for usage.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "writer/GcaWriter.h"

namespace {

bool FromHex(const std::string& hex, std::string* bytes) {
    if (hex == "-") return true;
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
        bytes->push_back(static_cast<char>(value));
    }
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: write_test_archive OUT [--gca1|--gca3] [--solid] [--forward] [--store]\n"
                 "       [--encipher-header] [--encrypt-data] [--passphrase-hex HEX]\n"
                 "       [--block-size BYTES] < MEMBERS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    duv::WriterOptions options;
    options.allowDuplicateNames = true;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--gca1") {
            options.variant = duv::ArchiveVariant::Gca1;
        } else if (option == "--gca3") {
            options.variant = duv::ArchiveVariant::Gca3;
        } else if (option == "--solid") {
            options.solid = true;
        } else if (option == "--forward") {
            options.forward = true;
        } else if (option == "--store") {
            options.compressData = false;
        } else if (option == "--encipher-header") {
            options.encipherHeader = true;
        } else if (option == "--encrypt-data") {
            options.encryptData = true;
        } else if (option == "--passphrase-hex" && i + 1 < argc) {
            if (!FromHex(argv[++i], &options.passphrase)) return Usage();
        } else if (option == "--block-size" && i + 1 < argc) {
            const unsigned long bytes = std::strtoul(argv[++i], nullptr, 10);
            if (bytes == 0 || bytes > duv::kMaxBwtLength) return Usage();
            options.blockSize = uint32_t(bytes);
        } else {
            return Usage();
        }
    }
    std::vector<duv::WriterMember> members;
    std::string nameHex;
    std::string dataHex;
    while (std::cin >> nameHex >> dataHex) {
        duv::WriterMember member;
        std::string data;
        if (!FromHex(nameHex, &member.name) || !FromHex(dataHex, &data)) return Usage();
        member.data.assign(data.begin(), data.end());
        members.push_back(std::move(member));
    }
    std::string error;
    if (!duv::GcaWriter(options).Write(argv[1], members, &error)) {
        std::fprintf(stderr, "write_test_archive: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
