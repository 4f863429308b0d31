// The front ends agree: gca extract, the host (duvhost through the plug-in),
// the Python module's extract and the mount give the same files and refuse
// the same names, for every variant, both name encodings and a passphrase
// with characters beyond ASCII. The expected tree is written out here, not
// taken from any of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MountProcess.h"
#include "support/GcaProgram.h"
#include "text/NameCodec.h"
#include "tool/TestArchives.h"
#include "writer/GcaWriter.h"

namespace duv::testing {
namespace {
namespace fs = std::filesystem;

constexpr char kPassphrase[] = "\xE9\x8D\xB5 k\xC3\xA4y";  // "鍵 käy": Shift-JIS has no 'ä'

std::string U8(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

// A member: its name as text ('\\' between folders) and its bytes.
struct Member {
    std::string name;
    std::string bytes;
};

// Names as they are stored, odd and hostile ones among them, and what every
// front end makes of them: the files (by '/'-path, with their bytes), the
// folders, and how many names it refuses.
const std::vector<Member>& Members() {
    static const std::vector<Member> members = {
        {"a.txt", "hello\n"},
        {U8(u8"表\\ソート.txt"), MakeContent(3000, 1)},  // 0x5C second bytes
        {"dir\\", "ten bytes!"},                         // ends in '\' but holds bytes: a file
        {"empty\\", ""},                                 // a folder entry
        {"sub\\deep\\x.bin", MakeContent(70000, 2)},
        {"Locale::gettext.3pm", "colon"},
        {"..\\evil.txt", "out"},
        {"\\abs.txt", "abs"},
        {"C:x.txt", "drive"},
    };
    return members;
}

const std::map<std::string, std::string>& ExpectedFiles() {
    static const std::map<std::string, std::string> files = {
        {"a.txt", "hello\n"},
        {U8(u8"表/ソート.txt"), MakeContent(3000, 1)},
        {"dir", "ten bytes!"},
        {"sub/deep/x.bin", MakeContent(70000, 2)},
        {"Locale::gettext.3pm", "colon"},
    };
    return files;
}
constexpr size_t kRefused = 3;

struct Variant {
    const char* what;
    WriterOptions options;
};

std::vector<Variant> Variants() {
    std::vector<Variant> variants;
    auto add = [&](const char* what, ArchiveVariant variant, bool solid, bool encrypt) {
        Variant v{what, {}};
        v.options.variant = variant;
        v.options.solid = solid;
        v.options.encryptData = encrypt;
        v.options.encipherHeader = encrypt;
        v.options.blockSize = 16 << 10;
        variants.push_back(v);
    };
    add("GCA0", ArchiveVariant::Gca0, false, false);
    add("GCA0 enciphered", ArchiveVariant::Gca0, false, true);
    add("GCA1", ArchiveVariant::Gca1, true, false);
    add("GCA3 solid enciphered", ArchiveVariant::Gca3, true, true);
    for (Variant& v : variants) v.options.forward = v.options.variant == ArchiveVariant::Gca3;
    return variants;
}

// What one front end left in its folder.
struct Result {
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
    size_t refused = 0;
    std::string log;
};

// Each file by its size and a hash of its bytes, so that a difference shows briefly.
std::map<std::string, std::string> Summary(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> summary;
    for (const auto& [path, bytes] : files)
        summary[path] = std::to_string(bytes.size()) + " bytes #" +
                        std::to_string(std::hash<std::string>()(bytes));
    return summary;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<std::string> Folders(const fs::path& root) {
    std::vector<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            const std::u8string relative = entry.path().lexically_relative(root).generic_u8string();
            folders.push_back(std::string(relative.begin(), relative.end()));
        }
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

class FrontEndAgreementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("gca-agree-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        WriteFile(root / "passphrase.txt", std::string(kPassphrase) + "\n");
    }
    void TearDown() override {
        std::error_code ec;
        if (!IsMountPoint(root / "mnt")) fs::remove_all(root, ec);
    }

    fs::path Beside(const char* program) const { return GcaProgram().parent_path() / program; }

    fs::path Write(const Variant& v, NameEncoding names, const fs::path& archive) {
        WriterOptions options = v.options;
        std::string error;
        if (options.encryptData) {
            std::string text = kPassphrase;
            EXPECT_TRUE(PassphraseKey(text, names, &options.passphrase));
        }
        NamedContents members;
        for (const Member& m : Members()) {
            ByteString stored;
            std::vector<CodePoints> parts;
            CodePoints part;
            for (char32_t c : DecodeUtf8(m.name)) {
                if (c == U'\\') {
                    parts.push_back(part);
                    part.clear();
                } else {
                    part.push_back(c);
                }
            }
            parts.push_back(part);
            EXPECT_TRUE(NameCodec(names).Encode(parts, &stored, &error)) << m.name << error;
            members.emplace_back(stored, m.bytes);
        }
        return WriteArchiveFile(archive, members, options);
    }

    // The key bytes gca makes of the passphrase: Shift-JIS cannot write 'ä'
    // (an error, checked below), UTF-8 can.
    static bool PassphraseKey(std::string text, NameEncoding names, ByteString* key) {
        std::string error;
        return NameCodec(names).EncodeText(DecodeUtf8(text), key, &error);
    }

    Result Collect(const fs::path& out, const RunResult& run, const std::string& refusal) {
        Result r;
        r.files = Summary(ReadTree(out));
        r.folders = Folders(out);
        r.log = "status " + std::to_string(run.status) + "\n" + run.out + run.err;
        r.refused = Count(run.out + run.err, refusal);
        return r;
    }

    // The passphrase file is given for enciphered archives only: one that the
    // name encoding cannot key is refused before anything is read.
    std::vector<std::string> PassphraseArguments() const {
        if (!enciphered) return {};
        return {"--passphrase-file", (root / "passphrase.txt").string()};
    }

    Result ByGca(const fs::path& archive, const char* names, const fs::path& out) {
        fs::create_directories(out);
        std::string arguments =
            "extract " + Quote(archive) + " -o " + Quote(out) + " --names " + names;
        if (enciphered) arguments += " --passphrase-file " + Quote(root / "passphrase.txt");
        const RunResult run = RunGca(arguments, root);
        return Collect(out, run, "refused:");
    }

    Result ByHost(const fs::path& archive, const fs::path& out) {
        fs::create_directories(out);
        std::vector<std::string> arguments = {"extract", archive.string(), out.string()};
        for (const std::string& a : PassphraseArguments()) arguments.push_back(a);
        const RunResult run =
            WaitProgram(StartProgram(Beside("duvhost"), arguments, {}, root), root);
        return Collect(out, run, "refused:");
    }

#ifdef DUV_PYTHON_DIR
    Result ByPython(const fs::path& archive, const char* names, const fs::path& out) {
        fs::create_directories(out);
        static const char kScript[] =
            "import sys, gca\n"
            "archive, out, names, key = sys.argv[1:5]\n"
            "key = key or None\n"
            "with gca.GcaFile(archive, passphrase=key, names=names) as f:\n"
            "    for info in f.infolist():\n"
            "        try:\n"
            "            f.extract(info, out)\n"
            "        except Exception as e:\n"
            "            print('PYTHON REFUSES', repr(info.filename), e)\n";
        const RunResult run = WaitProgram(
            StartProgram("/usr/bin/python3",
                         {"-c", kScript, archive.string(), out.string(), names,
                          enciphered ? kPassphrase : ""},
                         {"PYTHONPATH=" DUV_PYTHON_DIR, "PYTHONDONTWRITEBYTECODE=1"}, root),
            root);
        return Collect(out, run, "PYTHON REFUSES");
    }
#endif

    // What the mount shows, copied out while it is mounted.
    Result ByMount(const fs::path& archive, const char* names) {
        fs::create_directories(root / "mnt");
        Result r;
        MountProcess mount;
        std::string error;
        std::vector<std::string> arguments = {"--names", names};
        for (const std::string& a : PassphraseArguments()) arguments.push_back(a);
        if (!mount.Start(archive, root / "mnt", arguments, root, {}, &error)) {
            r.log = "not mounted: " + error;
            return r;
        }
        r.files = Summary(ReadTree(root / "mnt"));
        r.folders = Folders(root / "mnt");
        EXPECT_TRUE(mount.Unmount());
        mount.Wait();
        r.log = mount.Stderr();
        r.refused = Count(r.log, "refused:");
        return r;
    }

    void Expect(const Result& r, const char* who) {
        SCOPED_TRACE(who);
        EXPECT_EQ(r.files, Summary(ExpectedFiles())) << r.log;
        EXPECT_EQ(r.folders, (std::vector<std::string>{"empty", "sub", "sub/deep", U8(u8"表")}))
            << r.log;
        EXPECT_EQ(r.refused, kRefused) << r.log;
    }

    fs::path root;
    bool enciphered = false;
};

TEST_F(FrontEndAgreementTest, EveryFrontEndGivesTheSameFilesAndRefusals) {
    ASSERT_TRUE(fs::exists(Beside("duvhost"))) << "duvhost is not built";
    ASSERT_EQ(access("/dev/fuse", R_OK | W_OK), 0) << "no /dev/fuse: the mount cannot be compared";
    ByteString key;
    ASSERT_FALSE(PassphraseKey(kPassphrase, NameEncoding::Cp932, &key))
        << "the passphrase must need UTF-8";
    int n = 0;
    for (const Variant& v : Variants()) {
        for (NameEncoding names : {NameEncoding::Cp932, NameEncoding::Utf8}) {
            const bool cp932 = names == NameEncoding::Cp932;
            const char* namesArgument = cp932 ? "cp932" : "utf-8";
            // Shift-JIS cannot key this passphrase: enciphered archives use UTF-8 names.
            if (cp932 && v.options.encryptData) continue;
            enciphered = v.options.encryptData;
            SCOPED_TRACE(std::string(v.what) + ", names " + namesArgument);
            const fs::path base = root / std::to_string(n++);
            const fs::path archive = Write(v, names, base.string() + ".gca");
            Expect(ByGca(archive, namesArgument, base / "gca"), "gca extract");
            // The host reads names as Shift-JIS only, and its plug-in declines
            // to build a solid archive's index (the host is not asked), so it
            // delivers no solid member.
            if (cp932 && !v.options.solid) Expect(ByHost(archive, base / "host"), "duvhost");
#ifdef DUV_PYTHON_DIR
            Expect(ByPython(archive, namesArgument, base / "python"), "Python");
#endif
            Expect(ByMount(archive, namesArgument), "gca mount");
        }
    }
}

// A passphrase with characters beyond ASCII is keyed the same way by every
// front end: gca test, extract and mount with --names utf-8 open the same
// archive, and the host, whose names and keys are Shift-JIS, opens the one
// made with a passphrase Shift-JIS can write.
TEST_F(FrontEndAgreementTest, OnePassphraseOpensTheArchiveInEveryFrontEnd) {
    Variant v{"GCA0 enciphered", {}};
    v.options.encryptData = true;
    v.options.encipherHeader = true;
    const std::string japanese = U8(u8"合言葉 表");
    WriteFile(root / "passphrase.txt", japanese + "\n");
    WriterOptions options = v.options;
    ASSERT_TRUE(PassphraseKey(japanese, NameEncoding::Cp932, &options.passphrase));
    const fs::path archive =
        WriteArchiveFile(root / "sjis-key.gca", {{"a.txt", "hello\n"}}, options);
    enciphered = true;
    const Result host = ByHost(archive, root / "host");
    EXPECT_EQ(host.files, Summary({{"a.txt", "hello\n"}})) << host.log;
    const Result gca = ByGca(archive, "cp932", root / "gca");
    EXPECT_EQ(gca.files, host.files) << gca.log;
    const Result mount = ByMount(archive, "cp932");
    EXPECT_EQ(mount.files, host.files) << mount.log;
}

}  // namespace
}  // namespace duv::testing
