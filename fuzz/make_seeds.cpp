// Writes the seed corpora of the fuzz targets with the archive writer, so the
// fuzzers start deep inside the format instead of guessing magics:
//   <dir>/fuzz_archive/, <dir>/fuzz_plugin/  whole archives of every variant
//     (GCA0, GCA1, GCA3 ordinary and solid, with and without "GCAX") under
//     every header and data option, and under several block parameter words;
//     and the same archives for fuzz_random_access/, fuzz_edit/ and
//     fuzz_engine/;
//   <dir>/fuzz_block/  one mode byte (bit 0: deciphered reads, bit 1: the
//     direct decoder) and a short sequence of blocks of each kind;
//   <dir>/fuzz_writer/  recipes: bytes from which the target draws options
//     and members (every variant byte, text and binary tails).
// Usage: make_seeds <dir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "fuzz/FuzzReader.h"
#include "support/WriterVariants.h"
#include "writer/ArchiveLayout.h"
#include "writer/BlockEncoder.h"
#include "writer/GcaWriter.h"

namespace duv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Small blocks, so a member of a few KiB spans several of them.
constexpr uint32_t kSeedBlockSize = 700;

// Text with long repeats (LZP matches), runs, and a few binary bytes.
Bytes SampleText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text +=
            "entry " + std::to_string(i % 7) + ": the quick brown fox jumps over the lazy dog\n";
        if (i % 5 == 0) text += std::string(40, char('a' + i % 26));
    }
    return Bytes(text.begin(), text.end());
}

Bytes SampleBinary(size_t n) {
    Bytes out(n);
    uint32_t x = 4357;
    for (size_t i = 0; i < n; ++i) {
        x = x * 69069 + 1;
        out[i] = uint8_t(i % 64 < 48 ? i / 64 : x >> 24);
    }
    return out;
}

WriterMember Member(const ByteString& name, Bytes data) {
    WriterMember m;
    m.name = name;
    m.data = std::move(data);
    return m;
}

// Names of both length forms: short, empty, one starting below 0x20 (two-byte
// form), one longer than 255 bytes.
std::vector<WriterMember> SampleMembers() {
    return {Member("readme.txt", SampleText(30)), Member("", {}),
            Member(ByteString("\x01low-first-byte", 15), SampleBinary(900)),
            Member(ByteString(300, 'n'), SampleText(4)), Member("tail.bin", SampleBinary(40))};
}

class SeedDirectory {
  public:
    explicit SeedDirectory(fs::path dir) : dir(std::move(dir)) {
        fs::create_directories(this->dir);
    }
    void Add(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ++count;
    }
    int Count() const { return count; }

  private:
    fs::path dir;
    int count = 0;
};

// The layouts and option sets the suites use too.
using test::kWriterFlagSets;
using test::kWriterLayouts;
using Layout = test::WriterLayout;
using Options = test::WriterFlags;

// Parameter words of coded blocks: the default, the fixed "GCF1" settings,
// each mixing weight, no move-to-front, no runs, the position XOR.
constexpr uint32_t kParameterWords[] = {kDefaultParameterWord,
                                        kFixedParameterWord,
                                        0x11105655,
                                        0x11345655,
                                        0x11405655,
                                        0x01005600,
                                        0x10005600,
                                        0x91225655};

Bytes Archive(const Layout& layout, const Options& o, const std::vector<WriterMember>& members,
              uint32_t parameterWord, const ByteString& passphrase) {
    WriterOptions w = test::VariantOptions(layout, o);
    w.passphrase = passphrase;
    w.blockSize = kSeedBlockSize;
    w.encoder.parameterWord = parameterWord;
    return GcaWriter(w).WriteToMemory(members);
}

void ArchiveSeeds(std::vector<SeedDirectory*> targets) {
    const ByteString passphrase(kFuzzPassphrase);
    auto add = [&](const std::string& name, const Bytes& bytes) {
        for (SeedDirectory* t : targets) t->Add(name, bytes);
    };
    for (const Layout& layout : kWriterLayouts) {
        for (const Options& o : kWriterFlagSets) {
            add(std::string(layout.name) + "-" + o.name,
                Archive(layout, o, SampleMembers(), kDefaultParameterWord, passphrase));
        }
        add(std::string(layout.name) + "-empty",
            Archive(layout, kWriterFlagSets[2], {}, kDefaultParameterWord, passphrase));
        add(std::string(layout.name) + "-defaultkey",
            Archive(layout, kWriterFlagSets[7], SampleMembers(), kDefaultParameterWord,
                    ByteString()));
    }
    for (uint32_t word : kParameterWords) {
        char name[32];
        std::snprintf(name, sizeof name, "gca0-param-%08x", word);
        add(name,
            Archive(kWriterLayouts[0], kWriterFlagSets[2], SampleMembers(), word, passphrase));
        std::snprintf(name, sizeof name, "gca1-param-%08x", word);
        add(name,
            Archive(kWriterLayouts[2], kWriterFlagSets[5], SampleMembers(), word, passphrase));
    }
    // A "GCA3" header at offset 0 (its members are all empty).
    add("gca3-direct",
        Archive({"gca3", ArchiveVariant::Gca3, false, false}, kWriterFlagSets[3],
                {Member("a", {}), Member("b", {})}, kDefaultParameterWord, passphrase));
}

void BlockSeeds(SeedDirectory& blocks) {
    const Bytes text = SampleText(60);
    const Bytes binary = SampleBinary(1500);
    int n = 0;
    auto add = [&](const Bytes& payload) {
        for (uint8_t mode = 0; mode < 3; ++mode) {
            Bytes seed{mode};
            Bytes body = payload;
            if ((mode & 1) != 0) EncipherFrom(body, 0, ByteString(kFuzzPassphrase));
            seed.insert(seed.end(), body.begin(), body.end());
            blocks.Add("block-" + std::to_string(n++), seed);
        }
    };
    for (uint32_t word : kParameterWords) {
        BlockEncoderOptions options;
        options.parameterWord = word;
        options.forceCoded = true;
        BlockEncoder encoder(options);
        Bytes out;
        encoder.EncodeBlocks(text.data(), text.size(), out, 1024);  // several blocks
        add(out);
        out.clear();
        encoder.EncodeBlock(binary.data(), uint32_t(binary.size()), out);
        add(out);
        out.clear();
        encoder.EncodeBlock(nullptr, 0, out);  // an empty coded block
        add(out);
    }
    BlockEncoderOptions stored;
    stored.store = true;
    Bytes out;
    BlockEncoder(stored).EncodeBlocks(binary.data(), 600, out, 200);
    add(out);
}

// Recipes for the writer's round trip. The target draws from the front of
// the input and takes members' bytes from the rest, so varied leading bytes
// reach every option and the tails give text and binary members.
void WriterSeeds(SeedDirectory& recipes) {
    const Bytes text = SampleText(20);
    const Bytes binary = SampleBinary(600);
    for (uint32_t i = 0; i < 24; ++i) {
        Bytes seed;
        uint32_t x = 4357 + i;
        for (int k = 0; k < 24; ++k) {
            x = x * 69069 + 1;
            seed.push_back(uint8_t(x >> 24));
        }
        seed[0] = uint8_t(i % 3);
        const Bytes& tail = i % 2 == 0 ? text : binary;
        seed.insert(seed.end(), tail.begin(), tail.end());
        recipes.Add("recipe-" + std::to_string(i), seed);
    }
}

}  // namespace
}  // namespace duv

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    duv::SeedDirectory archives(root / "fuzz_archive");
    duv::SeedDirectory plugin(root / "fuzz_plugin");
    duv::SeedDirectory blocks(root / "fuzz_block");
    duv::SeedDirectory randomAccess(root / "fuzz_random_access");
    duv::SeedDirectory edit(root / "fuzz_edit");
    duv::SeedDirectory engine(root / "fuzz_engine");
    duv::SeedDirectory recipes(root / "fuzz_writer");
    duv::ArchiveSeeds({&archives, &plugin, &randomAccess, &edit, &engine});
    duv::BlockSeeds(blocks);
    duv::WriterSeeds(recipes);
    std::printf("%d archive seeds, %d block seeds in %s\n", archives.Count(), blocks.Count(),
                argv[1]);
    return 0;
}
