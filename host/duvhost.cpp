// duvhost: a host for the plug-in module. It loads DUV.uve by name from its
// own folder and drives the five exports the way a resource browser does:
// describe the plug-in, list an archive, ask each member's size, hand over a
// buffer of that size, and free every name with the host heap's my_free.
//
//   duvhost info
//   duvhost list ARCHIVE [--passphrase-file FILE] [--names ENCODING]
//   duvhost extract ARCHIVE FOLDER [-m INDEX]... [--overwrite] [--passphrase-file FILE]
//                   [--names ENCODING]
//
// The passphrase comes from the first line of --passphrase-file or from the
// environment variable GCA_PASSPHRASE, never from the command line (where
// every user of the machine could read it); it is never printed. Its key is
// its text in the name encoding (PassphraseKeyBytes, as gca makes it: Shift-
// JIS unless --names says otherwise), so an archive gca enciphered opens here
// with the same passphrase, whatever its characters. Existing
// files are kept unless --overwrite is given. Exit status: 0 success; 1 the
// module, the archive, the passphrase file or the folder could not be used;
// 3 some members could not be delivered or written (the others were; a full
// disk or a read-only file system stops at the first file); CLI11's codes for
// usage errors; 128 + N when signal N interrupted it (the file being written
// is removed).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "archive/GcaArchive.h"
#include "codec/BlockFormat.h"
#include "crypto/Crc32.h"
#include "host/ExtractPath.h"
#include "host/MemberBuffer.h"
#include "host/OutputFolder.h"
#include "host/PluginModule.h"
#include "host/TextDisplay.h"
#include "output/CleanupRegistry.h"
#include "output/RefusalTally.h"
#include "plugin/HostHeap.h"
#include "session/PassphraseKey.h"
#include "stream/GflException.h"
#include "stream/ReadError.h"
#include "text/MemberTargets.h"

#if defined(_WIN32)
#include "platform/Win32.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace duv {
namespace {

constexpr int kFailed = 1;
constexpr int kIncomplete = 3;

int Fail(const std::string& message) {
    std::fflush(stdout);  // keep the report in order when both go to one place
    std::fprintf(stderr, "duvhost: %s\n", message.c_str());
    return kFailed;
}

constexpr const char* kDescriptionCodePage = "CP936";

struct Member {
    std::string name;
    uint32_t size = 0;
    bool delivered = false;
    uint32_t crc = 0;
    MemberBuffer bytes;
};

// The member names the plug-in handed over, in one string: an archive may
// list millions of members, and a string object for each would cost more
// than the names themselves.
class NameList {
  public:
    size_t size() const { return ends.size(); }
    std::string operator[](size_t i) const {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        return bytes.substr(begin, ends[i] - begin);
    }
    void Add(const char* name) {
        bytes += name;
        ends.push_back(uint32_t(bytes.size()));
    }

  private:
    std::string bytes;
    std::vector<uint32_t> ends;  // an entry table holds at most 256 MiB of names
};

// Takes the names over and gives every block back to the host's heap.
NameList TakeNames(PluginArchiveInfo& info) {
    NameList names;
    for (uint32_t i = 0; i < info.memberCount; ++i) {
        names.Add(info.memberNames[i]);
        my_free(info.memberNames[i]);
    }
    my_free(info.memberNames);
    return names;
}

// The exports report a member's size whether or not its bytes can be
// delivered (a solid archive's members are refused, the buffer left as it
// was), and the size of a member whose data fails is 0 when its bytes are
// asked for. No member is larger than what the whole archive could decode to
// at the format's best ratio, so a size beyond that is not worth a buffer: a
// 55-byte archive may declare 4 GiB. A delivered member is written from its
// first byte on, so a first byte that keeps two different values put there
// before was not written.
bool Fetch(const PluginModule& module, const PluginFileRequest& request, uint64_t archiveBytes,
           Member& member) {
    member.size = module.GetFileData(&request, nullptr);
    if (member.size > MaxDecodedBytes(archiveBytes)) return false;
    member.bytes = MemberBuffer(member.size);
    uint8_t* const bytes = member.bytes.Data();
    if (member.size != 0) {
        bytes[0] = 0xA5;
        if (module.GetFileData(&request, bytes) != member.size) return false;
        if (bytes[0] == 0xA5) {
            bytes[0] = 0x5A;
            if (module.GetFileData(&request, bytes) != member.size || bytes[0] == 0x5A)
                return false;
        }
    }
    member.crc = Crc32().Compute(bytes, uint32_t(member.size));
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
    const std::string name = ShowMemberName(m.name);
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

bool ListNames(const Session& s, NameList& names, std::string& banner) {
    PluginArchiveInfo info{};
    const PluginFileRequest request = s.Request(0);
    if (s.module.GetFileInfo(&request, &info) == 0) return false;
    banner = info.banner != nullptr ? info.banner : "";
    names = TakeNames(info);
    return true;
}

// Why the plug-in could not list the archive: its exports answer 0 and no
// more, so the library's reader opens it as the plug-in does (the same path
// and passphrase bytes) and names the reason.
std::string WhyNotListed(const Session& s) {
    GcaArchive reader;
    reader.AllocateBuffers();
    reader.SetPath(ByteString(s.archive));
    if (!s.passphrase.empty()) {
        reader.SetUsePassphrase(1);
        reader.SetPassphrase(ByteString(s.passphrase));
    }
    try {
        if (reader.OpenArchive() != 0) return "the plug-in refused it";
    } catch (const GflException&) {
        return "its entry table is damaged";
    }
    return OpenErrorText(reader.GetOpenError());
}

int CannotList(const Session& s) {
    return Fail("the plug-in cannot list " + EscapedText(s.archive) + ": " + WhyNotListed(s));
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
    NameList names;
    std::string banner;
    PrintPlugin(s.module);
    if (!ListNames(s, names, banner)) return CannotList(s);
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

struct Extraction {
    OutputFolder folder;
    MemberTargets targets;  // where a member goes whose file an earlier one takes
    bool stopped = false;   // a full disk or the like: no later file can be written
    RefusalTally refusals;  // names no file is written under
};

bool ExtractOne(const Session& s, Extraction& x, int32_t index, const std::string& name) {
    Member member;
    MemberPath path = ResolveMemberName(name);
    x.targets.Apply(index, &path);
    std::string error;
    if (!path.ok) {
        if (!x.refusals.Add()) return false;  // counted at the end
        error = "refused: " + path.reason;
    } else if (!Deliver(s, index, name, member)) {  // a name ending in '\' too: see PlaceMember
        error = "not delivered";
    } else {
        bool fatal = false;
        switch (x.folder.WriteMember(path, member.bytes.Data(), member.size, &error, &fatal)) {
            case OutputFolder::Outcome::Written:
                std::printf("%6d %12u  %08X  %s%s\n", int(index), member.size, member.crc,
                            x.folder.Show(path).c_str(),
                            path.number != 0 ? "  (an earlier member has its name)" : "");
                return true;
            case OutputFolder::Outcome::Kept:
                std::printf("%6d %12s  %-8s  %s  (exists, kept: --overwrite replaces it)\n",
                            int(index), "-", "-", x.folder.Show(path).c_str());
                return true;
            case OutputFolder::Outcome::Failed:
                x.stopped = fatal;
                if (fatal) error += "; stopping";
                break;
        }
    }
    std::printf("%6d %12s  %-8s  %s  (%s)\n", int(index), "-", "-", ShowMemberName(name).c_str(),
                error.c_str());
    return false;
}

int Extract(const Session& s, const std::string& target, bool overwrite,
            const std::vector<int32_t>& chosen) {
    NameList names;
    std::string banner;
    if (!ListNames(s, names, banner)) return CannotList(s);
    Extraction x{OutputFolder(target, overwrite), {}, false, {}};
    // Decided from every name of the archive, whatever is chosen; the plug-in
    // is asked for a size only where a name ends in a backslash.
    x.targets = MemberTargets(
        int32_t(names.size()), [&](int32_t i) { return ResolveMemberName(names[size_t(i)]); },
        [&](int32_t i) {
            const PluginFileRequest request = s.Request(i);
            return uint64_t(s.module.GetFileData(&request, nullptr));
        });
    std::string error;
    if (!x.folder.Create(&error)) {
        return Fail("cannot make the folder " + EscapedText(target) + ": " + error);
    }
    std::vector<int32_t> indexes = chosen;
    if (indexes.empty()) {
        for (int32_t i = 0; i < int32_t(names.size()); ++i) indexes.push_back(i);
    }
    std::printf("%6s %12s  %-8s  %s\n", "#", "Size", "CRC-32", "File");
    bool complete = true;
    for (int32_t index : indexes) {
        if (x.stopped) break;
        const bool known = index >= 0 && index < int32_t(names.size());
        complete &= known && ExtractOne(s, x, index, names[size_t(index)]);
        if (!known) std::printf("%6d  no such member\n", int(index));
    }
    if (x.refusals.Hidden() > 0)
        std::printf("%6s  and %zu more members refused\n", "", x.refusals.Hidden());
    s.module.ReleaseAll();
    return complete ? 0 : kIncomplete;
}

// The first line of the file, without its line end.
bool ReadPassphraseFile(const std::string& path, std::string* passphrase) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    passphrase->clear();
    for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) passphrase->push_back(char(c));
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!passphrase->empty() && passphrase->back() == '\r') passphrase->pop_back();
    return ok;
}

// An interrupt ends the host at once: a member is written in one piece from
// memory, so there is nothing to finish, only the temporary file of the
// member being written to remove (async-signal-safe: the cleanup registry's
// unlinks and _exit). Exit status 128 + the signal's number.
#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    cleanup::RemoveAllNow();
    ExitProcess(event == CTRL_CLOSE_EVENT ? 129 : 130);
}

void InstallInterruptHandlers() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
#else
extern "C" void OnSignal(int number) {
    cleanup::RemoveAllNow();
    _exit(128 + number);
}

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}
#endif

}  // namespace
}  // namespace duv

int main(int argc, char** argv) {
    CLI::App app{
        "Loads the plug-in module DUV.uve from its own folder and lists or extracts a "
        "GCA archive through its exports."};
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // "/tmp/out" is a folder, not an option
    std::string archive, folder, passphrase, passphraseFile;
    std::vector<int32_t> chosen;
    bool overwrite = false;
    app.add_subcommand("info", "Show the plug-in's description and type");
    CLI::App* list = app.add_subcommand("list", "List the members with size and CRC-32");
    list->add_option("archive", archive, "Archive file")->required();
    CLI::App* extract = app.add_subcommand("extract", "Extract members into a folder");
    extract->add_option("archive", archive, "Archive file")->required();
    extract->add_option("folder", folder, "Destination folder")->required();
    extract->add_option("-m,--member", chosen, "Index of a member to extract (default: all)");
    extract->add_flag("--overwrite", overwrite, "Replace existing files (default: keep them)");
    std::string names = "cp932";
    for (CLI::App* command : {list, extract}) {
        command->add_option("--passphrase-file", passphraseFile,
                            "Read the passphrase from the first line of FILE (default: the "
                            "environment variable GCA_PASSPHRASE)");
        command
            ->add_option("--names", names,
                         "The name encoding the key is made in, as gca's --names: the "
                         "passphrase's text in cp932 (default), utf-8, or its bytes (raw)")
            ->check(CLI::IsMember({"raw", "cp932", "sjis", "shift-jis", "utf-8", "utf8"}));
    }
    CLI11_PARSE(app, argc, argv);
#if defined(_WIN32)
    SetConsoleOutputCP(CP_UTF8);  // names are printed as UTF-8
#endif

    duv::InstallInterruptHandlers();
    duv::PluginModule module;
    if (!module.Loaded()) return duv::Fail(module.Error());
    if (!passphraseFile.empty()) {
        if (!duv::ReadPassphraseFile(passphraseFile, &passphrase)) {
            return duv::Fail("cannot read the passphrase file " + duv::EscapedText(passphraseFile));
        }
    } else {
        duv::EnvironmentPassphrase(&passphrase);
    }
    // The key is the passphrase's text in the name encoding, as gca makes it.
    duv::NameEncoding encoding = duv::NameEncoding::Cp932;
    duv::ParseNameEncoding(names, &encoding);
    duv::ByteString key;
    std::string problem;
    if (!passphrase.empty() && !duv::PassphraseKeyBytes(passphrase, encoding, &key, &problem))
        return duv::Fail(problem);
    const duv::Session session{module, archive, key};
    duv::Wipe(key);
    if (*list) return duv::List(session);
    if (*extract) return duv::Extract(session, folder, overwrite, chosen);
    duv::PrintPlugin(module);
    return 0;
}
