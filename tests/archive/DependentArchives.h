#pragma once
// Archives of hand-built coded blocks whose LZP matches reach into entries
// earlier blocks left in the table (the writer never makes them).
#include <vector>

#include "ArchiveFixtures.h"
#include "LiteralBlocks.h"
#include "crypto/CipherRuns.h"
#include "crypto/GcaCipher.h"
#include "writer/ArchiveLayout.h"
#include "writer/GcaWriter.h"

namespace duv::test {

// "abc": leaves the context "ab" at position 2.
inline Bytes SettingBlock() {
    return LiteralBlock("cab", 0, 3, {{3, kNoMatch}});
}
// "zab" and a 64-byte match in context "ab", which the block never set.
inline Bytes DependentBlock() {
    return LiteralBlock("zab", 2, 67, {{3, 0}});
}
inline Bytes DependentBytes() {
    Bytes b = Text("zab");
    b.insert(b.end(), 64, 'b');
    return b;
}

struct DependentCase {
    const char* label;
    bool solid;
    bool encrypted;
    // Members' data (ordinary) or the data area (solid); the expected
    // members' bytes.
    std::vector<Bytes> blocks;
    std::vector<Bytes> expected;
};

// An archive of the given members whose data areas the writer's layout puts
// together, with our own blocks in place of the writer's.
inline Bytes DependentArchive(const DependentCase& c) {
    WriterOptions o;
    o.variant = c.solid ? ArchiveVariant::Gca1 : ArchiveVariant::Gca0;
    o.encryptData = c.encrypted;
    std::vector<WriterMember> members;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        WriterMember m;
        m.name = "d" + std::to_string(i);
        m.data = c.expected[i];
        members.push_back(std::move(m));
    }
    GcaWriter writer(o);
    GcaWriter::Parts parts = writer.WriteParts(members);
    parts.data.clear();
    for (size_t i = 0; i < c.blocks.size(); ++i) {
        Bytes data = c.blocks[i];
        if (!c.solid) parts.records[i].packedSize = data.size();
        if (c.encrypted) {
            GcaCipher cipher;
            cipher.SetKey(c.solid ? SolidKey(o.passphrase)
                                  : MemberKey(o.passphrase, members[i].name));
            CipherInRuns(cipher, data.data(), data.size());
        }
        parts.data.insert(parts.data.end(), data.begin(), data.end());
    }
    if (c.solid && c.encrypted) {
        // One key stream over the whole data area.
        parts.data = Concat({c.blocks[0]});
        for (size_t i = 1; i < c.blocks.size(); ++i) {
            parts.data.insert(parts.data.end(), c.blocks[i].begin(), c.blocks[i].end());
        }
        GcaCipher cipher;
        cipher.SetKey(SolidKey(o.passphrase));
        CipherInRuns(cipher, parts.data.data(), parts.data.size());
    }
    return writer.Assemble(writer.BuildHeader(parts), parts.data);
}

}  // namespace duv::test
