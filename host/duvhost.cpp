// duvhost: a host for the plug-in module. It loads DUV.uve by name from its
// own folder and drives the five exports the way a resource browser does:
// describe the plug-in, list an archive, ask each member's size, hand over a
// buffer of that size, and free every name with the host heap's my_free.
//
//   duvhost info
//   duvhost list ARCHIVE [-p PASSPHRASE]
//   duvhost extract ARCHIVE FOLDER [-m INDEX]... [-p PASSPHRASE]
//
// The passphrase comes from -p or from the environment variable
// GCA_PASSPHRASE; it is never printed. Exit status: 0 success; 1 the module,
// the archive or the folder could not be used; 3 some members could not be
// delivered or written (the others were); CLI11's codes for usage errors.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "crypto/Crc32.h"
#include "host/ExtractPath.h"
#include "host/OutputFolder.h"
#include "host/PluginModule.h"
#include "host/TextDisplay.h"
#include "plugin/HostHeap.h"

namespace duv {
namespace {

constexpr int kFailed = 1;
constexpr int kIncomplete = 3;

int Fail(const std::string& message) {
    std::fflush(stdout);  // keep the report in order when both go to one place
    std::fprintf(stderr, "duvhost: %s\n", message.c_str());
    return kFailed;
}

// Names are bytes of the archive's code page: Japanese archives use Shift-JIS.
constexpr const char* kNameCodePage = "CP932";
constexpr const char* kDescriptionCodePage = "CP936";

struct Member {
    std::string name;
    uint32_t size = 0;
    bool delivered = false;
    uint32_t crc = 0;
    std::vector<uint8_t> bytes;
};

std::vector<std::string> TakeNames(PluginArchiveInfo& info) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < info.memberCount; ++i) {
        names.emplace_back(info.memberNames[i]);
        my_free(info.memberNames[i]);
    }
    my_free(info.memberNames);
    return names;
}

bool AllBytesAre(const std::vector<uint8_t>& bytes, uint8_t value) {
    for (uint8_t b : bytes) {
        if (b != value) return false;
    }
    return true;
}

// The exports report a member's size whether or not its bytes could be
// delivered (a solid archive's members are refused). No member is larger than
// what the whole archive could decode to at the format's best ratio, so a size
// beyond that is not worth a buffer: a 55-byte archive may declare 4 GiB. A
// buffer that keeps two different fill patterns untouched was not written.
bool Fetch(const PluginModule& module, const PluginFileRequest& request, uint64_t archiveBytes,
           Member& member) {
    member.size = module.GetFileData(&request, nullptr);
    if (member.size > MaxDecodedBytes(archiveBytes)) return false;
    member.bytes.assign(member.size, 0xA5);
    module.GetFileData(&request, member.bytes.data());
    if (member.size != 0 && AllBytesAre(member.bytes, 0xA5)) {
        member.bytes.assign(member.size, 0x5A);
        module.GetFileData(&request, member.bytes.data());
        if (AllBytesAre(member.bytes, 0x5A)) return false;
    }
    member.crc = Crc32().Compute(member.bytes.data(), uint32_t(member.bytes.size()));
    return true;
}

void PrintPlugin(const PluginModule& module) {
    const std::string description = module.GetPluginInfo();
    std::printf("Plug-in:      %s (type %d)\n", PluginModule::kModuleName,
                int(module.GetPluginType()));
    std::printf("Description:  %s\n", HexBytes(description).c_str());
    std::printf("              %s\n", DisplayText(description, kDescriptionCodePage).c_str());
}

void PrintMember(uint32_t index, const Member& m) {
    const std::string name = DisplayText(m.name, kNameCodePage);
    if (m.delivered) {
        std::printf("%6u %12u  %08X  %s\n", index, m.size, m.crc, name.c_str());
    } else {
        std::printf("%6u %12u  %-8s  %s  (not delivered)\n", index, m.size, "-", name.c_str());
    }
}

struct Session {
    const PluginModule& module;
    std::string archive;
    std::string passphrase;

    // The archive's size in bytes (unknown: no bound).
    uint64_t ArchiveBytes() const {
        std::error_code error;
        const uintmax_t bytes = std::filesystem::file_size(archive, error);
        return error ? UINT64_MAX : uint64_t(bytes);
    }

    PluginFileRequest Request(int32_t index) const {
        return PluginFileRequest{archive.c_str(), 0, passphrase.c_str(), index};
    }
};

bool ListNames(const Session& s, std::vector<std::string>& names, std::string& banner) {
    PluginArchiveInfo info{};
    const PluginFileRequest request = s.Request(0);
    if (s.module.GetFileInfo(&request, &info) == 0) return false;
    banner = info.banner != nullptr ? info.banner : "";
    names = TakeNames(info);
    return true;
}

bool Deliver(const Session& s, int32_t index, const std::string& name, Member& member) {
    member.name = name;
    try {
        member.delivered = Fetch(s.module, s.Request(index), s.ArchiveBytes(), member);
    } catch (const std::bad_alloc&) {
        member.delivered = false;  // the host cannot hold the member
    }
    return member.delivered;
}

int List(const Session& s) {
    std::vector<std::string> names;
    std::string banner;
    PrintPlugin(s.module);
    if (!ListNames(s, names, banner)) return Fail("the plug-in cannot list " + s.archive);
    std::printf("Banner:       %s\nArchive:      %s\nMembers:      %zu\n\n", banner.c_str(),
                s.archive.c_str(), names.size());
    std::printf("%6s %12s  %-8s  %s\n", "#", "Size", "CRC-32", "Name");
    bool complete = true;
    for (size_t i = 0; i < names.size(); ++i) {
        Member member;
        complete &= Deliver(s, int32_t(i), names[i], member);
        PrintMember(uint32_t(i), member);
    }
    s.module.ReleaseAll();
    return complete ? 0 : kIncomplete;
}

bool ExtractOne(const Session& s, OutputFolder& folder, int32_t index, const std::string& name) {
    Member member;
    const std::vector<std::string> parts = SplitMemberName(name);
    std::string error;
    if (parts.empty()) {
        error = "name not allowed";
    } else if (!Deliver(s, index, name, member)) {
        error = "not delivered";
    } else if (folder.WriteMember(parts, member.bytes.data(), member.bytes.size(), &error)) {
        std::printf("%6d %12u  %08X  %s\n", int(index), member.size, member.crc,
                    DisplayText(folder.PathOf(parts), kNameCodePage).c_str());
        return true;
    }
    std::printf("%6d %12s  %-8s  %s  (%s)\n", int(index), "-", "-",
                DisplayText(name, kNameCodePage).c_str(), error.c_str());
    return false;
}

int Extract(const Session& s, const std::string& target, const std::vector<int32_t>& chosen) {
    std::vector<std::string> names;
    std::string banner;
    if (!ListNames(s, names, banner)) return Fail("the plug-in cannot list " + s.archive);
    OutputFolder folder(target);
    if (!folder.Create()) return Fail("cannot make the folder " + target);
    std::vector<int32_t> indexes = chosen;
    if (indexes.empty()) {
        for (int32_t i = 0; i < int32_t(names.size()); ++i) indexes.push_back(i);
    }
    std::printf("%6s %12s  %-8s  %s\n", "#", "Size", "CRC-32", "File");
    bool complete = true;
    for (int32_t index : indexes) {
        const bool known = index >= 0 && index < int32_t(names.size());
        complete &= known && ExtractOne(s, folder, index, names[size_t(index)]);
        if (!known) std::printf("%6d  no such member\n", int(index));
    }
    s.module.ReleaseAll();
    return complete ? 0 : kIncomplete;
}

}  // namespace
}  // namespace duv

int main(int argc, char** argv) {
    CLI::App app{
        "Loads the plug-in module DUV.uve from its own folder and lists or extracts a "
        "GCA archive through its exports."};
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // "/tmp/out" is a folder, not an option
    std::string archive, folder, passphrase;
    std::vector<int32_t> chosen;
    app.add_subcommand("info", "Show the plug-in's description and type");
    CLI::App* list = app.add_subcommand("list", "List the members with size and CRC-32");
    list->add_option("archive", archive, "Archive file")->required();
    CLI::App* extract = app.add_subcommand("extract", "Extract members into a folder");
    extract->add_option("archive", archive, "Archive file")->required();
    extract->add_option("folder", folder, "Destination folder")->required();
    extract->add_option("-m,--member", chosen, "Index of a member to extract (default: all)");
    for (CLI::App* command : {list, extract}) {
        command->add_option("-p,--passphrase", passphrase,
                            "Passphrase (default: the environment variable GCA_PASSPHRASE)");
    }
    CLI11_PARSE(app, argc, argv);

    duv::PluginModule module;
    if (!module.Loaded()) return duv::Fail(module.Error());
    if (passphrase.empty()) {
        const char* fromEnvironment = std::getenv("GCA_PASSPHRASE");
        if (fromEnvironment != nullptr) passphrase = fromEnvironment;
    }
    const duv::Session session{module, archive, passphrase};
    if (*list) return duv::List(session);
    if (*extract) return duv::Extract(session, folder, chosen);
    duv::PrintPlugin(module);
    return 0;
}
