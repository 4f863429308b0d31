/*
 * Builds malformed GCA archives in memory, each paired with the result expected of a reader and of
 * a module, together with valid archives that come close to the same limits. Small helpers work
 * from the inside out: symbol and LZP streams go into a block, blocks go behind a member record,
 * and records go behind a header. Because the helpers take sizes and counts as arguments instead
 * of deriving them all, a case can state one false number while the bytes around it stay
 * consistent. The case lists are joined by HostileCases; HeaderBoundaries and TempArchive help
 * callers cut archives short and put them on disk.
 */
#include "hostile/HostileArchives.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "archive/ArchiveFormat.h"
#include "codec/BlockFormat.h"
#include "stream/LittleEndian.h"
#include "support/WriterVariants.h"
#include "writer/ArchiveLayout.h"
#include "writer/ForwardBwt.h"
#include "writer/GcaWriter.h"
#include "writer/RangeEncoder.h"
#include "writer/SymbolEncoder.h"

namespace duv::hostile {
namespace {

namespace fs = std::filesystem;

Bytes Le32(uint32_t value) {
    Bytes out;
    LittleEndian::Append32(out, value);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// size and packedSize are claims that nothing here compares with real data, which is what lets a
// case declare more than it carries.
EntryRecord Record(uint64_t size, uint64_t packedSize, uint32_t flags = 0) {
    EntryRecord r;
    r.flags = flags;
    r.size = size;
    r.packedSize = packedSize;
    return r;
}

// ---- Headers ---------------------------------------------------------------

// A "GCA0"/"GCA1" fixed header with exactly the block given; no trailing
// words unless the block holds them. headerSize 0: the true size.
Bytes Fixed(uint32_t magic, uint32_t flags, int32_t count, const Bytes& block,
            uint32_t headerSize = 0) {
    // Since 0 stands for the true size, a header that really claims size 0 cannot be made through
    // this helper. The count is passed on without a look at the block.
    if (headerSize == 0) headerSize = uint32_t(kFixedHeaderBytes + block.size());
    return Cat({BuildFixedHeaderPrefix(magic, flags, count, headerSize), block});
}

// One record and one name (table order), with a name area edited by hand.
Bytes OneRecordThenNames(const Bytes& nameArea, bool gca3) {
    // The builder is given one empty name only so that it yields a well-formed record. Everything
    // after the first kEntryRecordBytes is then dropped and nameArea takes its place, so a name
    // length can point past the end of the area.
    const Bytes table =
        gca3 ? BuildGca3EntryTable({Record(0, 0)}, {""}) : BuildEntryTable({Record(0, 0)}, {""});
    return Cat({Bytes(table.begin(), table.begin() + kEntryRecordBytes), nameArea});
}

// A sealed "GCA3" header at offset 0 over the given block.
Bytes Gca3(int32_t count, const Bytes& block, uint64_t headerSize = 0, uint32_t flags = 0) {
    // Works as in Fixed: 0 asks for the true size, and other values are written as they are.
    // Sealing comes last because it works on the finished buffer, so prefix and block must both be
    // in place by then.
    if (headerSize == 0) headerSize = kGca3HeaderBytes + block.size();
    Bytes header = Cat({BuildGca3Prefix(flags, headerSize, count), block});
    SealGca3Header(header);
    return header;
}

// ---- Blocks ----------------------------------------------------------------

Bytes SymbolStream(const Bytes& lastColumn, uint32_t word = kFixedParameterWord) {
    // The word steers the encoder, so the block header has to carry the same one for the stream to
    // decode as intended. CodedBlock passes one value to both places.
    Bytes out;
    SymbolEncoder().Encode(lastColumn.data(), uint32_t(lastColumn.size()), word, out);
    return out;
}

// The LZP stream: literal runs and coded match lengths (true length - 64),
// alternating, starting with a literal run.
Bytes LzpStream(std::initializer_list<uint32_t> lengths) {
    // Literal runs and matches adapt separate probability sets, and the switch after each value
    // must stay in step with the decoder. For example {4, 0} means four literals, then a match of
    // 0 + 64 = 64 bytes, 68 bytes of output in all.
    Bytes out;
    RangeEncoder rc(&out);
    Probability literalRuns[kLengthPositions], matches[kLengthPositions];
    std::fill(std::begin(literalRuns), std::end(literalRuns), kProbabilityInit);
    std::fill(std::begin(matches), std::end(matches), kProbabilityInit);
    bool match = false;
    for (uint32_t value : lengths) {
        rc.EncodeLength(match ? matches : literalRuns, kLengthPositions, kLzpLengthShift, value);
        match = !match;
    }
    // A range coder holds back its last bytes, so the stream is complete only after this call.
    rc.Finish();
    return out;
}

// Lays out seven 32-bit words, 28 bytes, followed by the two streams. The stream lengths are taken
// from the real streams, while blockSize, bwtLength and primaryIndex are written as given, so
// callers may make them contradict the content.
Bytes BlockBytes(uint32_t blockSize, uint32_t bwtLength, uint32_t primaryIndex, uint32_t word,
                 const Bytes& symbols, const Bytes& lzp) {
    return Cat({Le32(kMagicParamBlock), Le32(blockSize), Le32(bwtLength), Le32(primaryIndex),
                Le32(uint32_t(symbols.size())), Le32(uint32_t(lzp.size())), Le32(word), symbols,
                lzp});
}

// A "GCF2" block whose literal stream is `literals`, expanded by `lzp`.
Bytes CodedBlock(uint32_t blockSize, const Bytes& literals, const Bytes& lzp,
                 uint32_t word = kFixedParameterWord) {
    // The symbol stream codes the last column of the transform, not the literals themselves, and
    // the returned primary index goes into the header so that the transform can be undone.
    // blockSize is not checked against what the LZP stream expands to; several cases depend on
    // that.
    Bytes last(literals.size());
    const uint32_t n = uint32_t(literals.size());
    const uint32_t primary = ForwardBwt().Transform(literals.data(), n, last.data());
    return BlockBytes(blockSize, n, primary, word, SymbolStream(last, word), lzp);
}

// A valid block: the literals as one literal run.
Bytes PlainBlock(const std::string& text) {
    return CodedBlock(uint32_t(text.size()), Text(text), LzpStream({uint32_t(text.size())}));
}

constexpr char kPlainText[] = "hostile archives must fail cleanly";

// PlainBlock(kPlainText) with one header word replaced.
Bytes EditedBlock(size_t offset, uint32_t value) {
    // Only the header word changes. Both streams stay as encoded for the original values, so
    // whatever fails is due to that one word.
    Bytes block = PlainBlock(kPlainText);
    LittleEndian::Store32(block, offset, value);
    return block;
}

// Block header offsets.
constexpr size_t kBlockSizeAt = 4, kBwtLengthAt = 8, kPrimaryAt = 12, kSymbolLengthAt = 16,
                 kLzpLengthAt = 20, kWordAt = 24;

// ---- Archives around member data -------------------------------------------

// An ordinary archive with one member "m" of `size` bytes whose data area is
// `data` (coded blocks or stored bytes).
Bytes OneMember(const Bytes& data, uint64_t size, bool coded = true) {
    // packedSize always matches the data, while size is whatever the case claims. That separates
    // errors in the declared output length from errors in locating the data.
    const EntryRecord r = Record(size, data.size(), coded ? kEntryCompressed : 0);
    const Bytes header =
        BuildFixedHeader(kMagicOrdinary, 1, BuildEntryTable({r}, {"m"}), HeaderSettings{});
    return Cat({header, data});
}

// The solid counterpart of OneMember: the record gives a packed size of 0 although data follows
// the header.
Bytes OneSolidMember(const Bytes& data, uint64_t size) {
    const Bytes header = BuildFixedHeader(
        kMagicSolid, 1, BuildEntryTable({Record(size, 0, kEntryCompressed)}, {"m"}),
        HeaderSettings{});
    return Cat({header, data});
}

// The second block copies from where its context last occurred, which the
// first block recorded at a position beyond the second block's output.
Bytes MatchSourceAhead() {
    // The filler uses only the letters A to W, so lowercase x and y cannot turn up early. With 250
    // filler bytes, x is at 250, y at 251 and Q at 252, which makes the block 253 bytes long.
    std::string first;
    for (int i = 0; first.size() < 250; ++i) first += char('A' + i % 23);
    first += "xyQ";  // "xy" occurs here only: the table entry of context xy is 252
    const Bytes one = PlainBlock(first);
    // This block writes its two literals and then asks for a 64-byte match. Only positions 0 and 1
    // have been written by then, so a source of 252 lies ahead of the output.
    const Bytes two = CodedBlock(2 + kLzpMinMatch, Text("xy"), LzpStream({2, 0}));
    return OneMember(Cat({one, two}), first.size() + 2 + kLzpMinMatch);
}

// The size is 2^32 + 5, so a reader that kept only the low 32 bits would see a harmless 5-byte
// member. No member data follows, as the size alone has to cause the refusal.
Bytes Gca3WithHugeMember() {
    EntryRecord r = Record((uint64_t(1) << 32) + 5, 0);
    const Bytes header =
        BuildGca3Header(0, 1, BuildGca3EntryTable({r}, {"huge"}), HeaderSettings{});
    return Cat({BuildForwardHeader(kForwardHeaderBytes), header});
}

using R = ReaderResult;
using M = ModuleResult;

std::vector<HostileCase> HeaderCases() {
    const Bytes empty0 = Fixed(kMagicOrdinary, 0, 0, {});
    Bytes notGca = empty0;
    // Turns the magic "GCA0" into "GCB0" and leaves the rest of a valid empty archive alone.
    notGca[2] = 'B';
    Bytes reserved = Cat({BuildForwardHeader(kForwardHeaderBytes), empty0});
    // The word at offset 4 sits between the magic and the 64-bit header offset at 8. The offset
    // stays correct, so the reserved word is the only thing wrong.
    LittleEndian::Store32(reserved, 4, 1);
    // The sizes miss by as little as possible. A 16-byte header with an 8-byte block is 24 bytes
    // long, so 25 is one too many, and 15 is one below the minimum. The 4 GiB case claims 2^32 +
    // 32, whose low 32 bits are exactly the true size of an empty "GCA3" header.
    return {
        {"short-file", Cat({Text("GCA0"), Bytes(6, 0)}), R::OpenFails, M::ListFails},
        {"not-gca-magic", notGca, R::OpenFails, M::ListFails},
        {"forward-reserved-word", reserved, R::OpenFails, M::ListFails},
        {"forward-offset-past-file", Cat({BuildForwardHeader(uint64_t(1) << 40), empty0}),
         R::OpenFails, M::ListFails},
        {"header-size-below-16", Fixed(kMagicOrdinary, 0, 0, Bytes(8, 0), 15), R::OpenFails,
         M::ListFails},
        {"header-size-past-file", Fixed(kMagicOrdinary, 0, 0, Bytes(8, 0), 25), R::OpenFails,
         M::ListFails},
        {"gca3-header-size-31", Gca3(0, {}, 31), R::OpenFails, M::ListFails},
        {"gca3-header-size-4-gib", Gca3(0, {}, (uint64_t(1) << 32) + kGca3HeaderBytes),
         R::OpenFails, M::ListFails},
        {"gca3-header-past-file", Gca3(0, Bytes(8, 0), 48), R::OpenFails, M::ListFails},
        {"check-word-missing", Fixed(kMagicOrdinary, kHeaderEnciphered, 0, Bytes(4, 0)),
         R::OpenFails, M::ListFails},
        {"crc-word-missing", Fixed(kMagicOrdinary, kHeaderChecksummed, 0, Bytes(3, 0)),
         R::OpenFails, M::ListFails},
    };
}

std::vector<HostileCase> EntryTableCases() {
    // One complete record and its name. It is reused with a count of 2, where the second record is
    // missing, and with a count of -1.
    const Bytes oneEntry = BuildEntryTable({Record(0, 0)}, {"a"});
    // 100 empty names: a reader whose count x 32 wraps would take the area
    // for names and read records far past the table.
    const Bytes emptyNames(200, 0);
    // A packed table in a fixed header starts with its unpacked size. That size is passed
    // separately from the blocks so that the two can disagree.
    auto packed = [](uint32_t unpacked, const Bytes& blocks) {
        return Cat({Le32(unpacked), blocks});
    };
    auto storedBlock = [](size_t n) {
        return Cat({Le32(kMagicStoredBlock), Le32(uint32_t(n)), Bytes(n, 0x41)});
    };
    // The count 0x08000001 times 32 is 2^32 + 32, which wraps to 32, just the one record present.
    // The packed cases differ in direction: 100 bytes promised and 40 delivered ends early and
    // throws 5, while 20 promised and 40 delivered overruns and throws 6. A one-byte name length
    // of 0x0A asks for ten bytes where three remain.
    return {
        {"records-past-block", Fixed(kMagicOrdinary, 0, 2, oneEntry), R::OpenFails, M::ListFails},
        {"negative-entry-count", Fixed(kMagicOrdinary, 0, -1, oneEntry), R::OpensEmpty,
         M::ListFails},
        {"entry-count-wraps-32-bits",
         Fixed(kMagicOrdinary, 0, 0x08000001, OneRecordThenNames(emptyNames, false)), R::OpenFails,
         M::ListFails},
        {"gca3-entry-count-wraps-32-bits", Gca3(0x08000001, OneRecordThenNames(emptyNames, true)),
         R::OpenFails, M::ListFails},
        {"one-byte-name-past-area",
         Fixed(kMagicOrdinary, 0, 1, OneRecordThenNames({0x0A, 'a', 'b', 'c'}, false)),
         R::OpenFails, M::ListFails},
        {"two-byte-name-past-area",
         Fixed(kMagicOrdinary, 0, 1, OneRecordThenNames({0x2C, 0x01, 'a', 'b', 'c'}, false)),
         R::OpenFails, M::ListFails},
        {"name-length-is-last-byte", Fixed(kMagicOrdinary, 0, 1, OneRecordThenNames({0x05}, false)),
         R::OpenFails, M::ListFails},
        {"gca3-name-past-area", Gca3(1, OneRecordThenNames({0x05, 0x00, 'a', 'b'}, true)),
         R::OpenFails, M::ListFails},
        {"packed-table-shorter-than-records",
         Fixed(kMagicOrdinary, kHeaderCompressed, 1, packed(16, storedBlock(16))), R::OpenFails,
         M::ListFails},
        {"packed-table-size-implausible",
         Fixed(kMagicOrdinary, kHeaderCompressed, 1, packed(0xFFFFFF00, storedBlock(40))),
         R::OpenFails, M::ListFails},
        {"packed-table-blocks-end-early",
         Fixed(kMagicOrdinary, kHeaderCompressed, 0, packed(100, storedBlock(40))), R::OpenThrows5,
         M::ListFails},
        {"packed-table-blocks-overrun",
         Fixed(kMagicOrdinary, kHeaderCompressed, 0, packed(20, storedBlock(40))), R::OpenThrows6,
         M::ListFails},
        {"packed-table-without-size-word", Fixed(kMagicOrdinary, kHeaderCompressed, 0, {1, 2}),
         R::OpenFails, M::ListFails},
        {"gca3-packed-table-without-size-words", Gca3(0, Bytes(6, 0), 0, kGca3HeaderCompressed),
         R::OpenFails, M::ListFails},
    };
}

std::vector<HostileCase> BlockCases() {
    // Leaves out the terminating zero, giving 34, the length PlainBlock gets from the same text.
    const uint32_t n = uint32_t(sizeof kPlainText - 1);
    const Bytes stored = Cat({Le32(kMagicStoredBlock), Le32(kMaxBlockSize + 1), Text("abc")});
    // The symbol stream codes a run of 1000 equal bytes under a header that allows 500, so the run
    // itself has to be stopped at bwtLength. The valid "long-run" archive carries the same stream
    // with matching lengths.
    const Bytes runPast = BlockBytes(500, 500, 0, kFixedParameterWord,
                                     SymbolStream(Bytes(1000, 'a')), LzpStream({500}));
    const Bytes unknown = Cat({Text("GCFZ"), Le32(4), Text("abcd")});
    // Most cases sit one step past a limit. The primary index must be below 34, so 34 itself is
    // refused. A block size of 10 meets four literals plus a 64-byte match, 68 bytes in all.
    // "blocks-longer-than-member" decodes 34 bytes for a member of 29 and throws 6, whereas a
    // block claiming 35 bytes but yielding 34 throws 5.
    return {
        {"block-size-past-buffer", OneMember(stored, kMaxBlockSize + 1), R::ExtractThrows5,
         M::DataFails},
        {"bwt-length-past-buffer", OneMember(EditedBlock(kBwtLengthAt, kMaxBwtLength + 1), n),
         R::ExtractThrows5, M::DataFails},
        {"streams-past-block-buffer", OneMember(EditedBlock(kSymbolLengthAt, kMaxBwtLength), n),
         R::ExtractThrows5, M::DataFails},
        {"stream-lengths-wrap-32-bits",
         OneMember(
             [] {
                 // The two lengths add up to 1 in 32-bit arithmetic, so a bounds check on a
                 // wrapped sum would let them through.
                 Bytes b = EditedBlock(kSymbolLengthAt, 0xFFFFFFFF);
                 LittleEndian::Store32(b, kLzpLengthAt, 2);
                 return b;
             }(),
             n),
         R::ExtractThrows5, M::DataFails},
        {"primary-index-at-bwt-length", OneMember(EditedBlock(kPrimaryAt, n), n), R::ExtractThrows5,
         M::DataFails},
        {"symbol-run-past-bwt-length", OneMember(runPast, 500), R::ExtractThrows5, M::DataFails},
        {"literal-run-past-literals", OneMember(CodedBlock(5, Text("a"), LzpStream({5})), 5),
         R::ExtractThrows5, M::DataFails},
        {"match-past-block-size", OneMember(CodedBlock(10, Text("abab"), LzpStream({4, 0})), 10),
         R::ExtractThrows5, M::DataFails},
        {"symbol-mix-weight-above-4",
         OneMember(EditedBlock(kWordAt, kFixedParameterWord | 5u << 20), n), R::ExtractThrows5,
         M::DataFails},
        {"length-mix-weight-above-4",
         OneMember(EditedBlock(kWordAt, kFixedParameterWord | 5u << 16), n), R::ExtractThrows5,
         M::DataFails},
        {"match-without-source",
         OneMember(CodedBlock(kLzpMinMatch, {}, LzpStream({0, 0})), kLzpMinMatch),
         R::ExtractThrows5, M::DataFails},
        {"match-source-ahead-of-output", MatchSourceAhead(), R::ExtractThrows5, M::DataFails},
        {"blocks-longer-than-member", OneMember(PlainBlock(kPlainText), n - 5), R::ExtractThrows6,
         M::DataFails},
        {"block-size-larger-than-its-bytes", OneMember(EditedBlock(kBlockSizeAt, n + 1), n + 1),
         R::ExtractThrows5, M::DataFails},
        {"unknown-block-magic", OneMember(unknown, 4), R::ExtractThrows5, M::DataFails},
        {"solid-unknown-block-magic", OneSolidMember(unknown, 4), R::ExtractThrows5,
         M::DataRefused},
        {"stored-member-past-file", OneMember(Bytes(10, 0x41), 100, false), R::ExtractThrows5,
         M::DataFails},
        {"member-of-4-gib", Gca3WithHugeMember(), R::ExtractRefused, M::DataRefused},
    };
}

}  // namespace

// Inputs the fuzz targets left behind, kept byte for byte. The first was left
// by a development build of the targets: a "GCA3" header whose CRC-32 does not
// match (a handler answering 0 reads on), and a compressed entry table of one
// "GCF2" block of 70 bytes, move-to-front ranks under mixed models, whose
// 10-byte symbol stream decodes to a run that would carry the output past
// bwtLength.
std::vector<HostileCase> FuzzFindingCases() {
    // Spelled out as bytes instead of going through the builders, so that a later change to the
    // encoder or the header code cannot alter the input.
    const Bytes gca3MixedBlock = {
        0x47, 0x43, 0x41, 0x33, 0x11, 0x00, 0x00, 0x00, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0xF4, 0x92, 0x76, 0x02, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0x43,
        0x46, 0x32, 0x46, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x0A, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x55, 0x56, 0x22, 0x11, 0x00, 0x61,
        0x6E, 0x6E, 0x6E, 0x0C, 0x22, 0x2F, 0x07, 0x78, 0x80, 0x00, 0x01, 0x18,
    };
    // The damaged block holds the entry table, not member data, so the failure is expected on
    // opening.
    return {{"fuzz-gca3-mixed-block", gca3MixedBlock, ReaderResult::OpenThrows5,
             ModuleResult::ListFails}};
}

namespace {

// An ordinary archive of the given records (names m0, m1, ...) and data area.
Bytes Members(const std::vector<EntryRecord>& records, const Bytes& data,
              uint32_t magic = kMagicOrdinary) {
    // Names are generated one per record, which keeps records and names equal in number. The
    // records' sizes are not compared with the data area.
    std::vector<std::string> names;
    for (size_t i = 0; i < records.size(); ++i) names.push_back("m" + std::to_string(i));
    const Bytes header = BuildFixedHeader(magic, int32_t(records.size()),
                                          BuildEntryTable(records, names), HeaderSettings{});
    return Cat({header, data});
}

// Sizes that nothing in the file can back. Each is refused before a byte of
// member data is read or a buffer allocated, and the member after it (the
// last one) reads as ever.
std::vector<HostileCase> DeclaredSizeCases() {
    const Bytes tail = Text("0123456789");
    // A stored block of 8 header bytes and 10 content bytes. Its packed size is therefore 18,
    // while the member's size is 10.
    const Bytes tailBlock = Cat({Le32(kMagicStoredBlock), Le32(10), tail});
    // Forty members of 256 MiB each declare 10 GiB together with no packed bytes behind them. As
    // each has a packed size of 0, the data of the member added next still begins at the start of
    // the data area.
    std::vector<EntryRecord> shared(40, Record(256u << 20, 0, kEntryCompressed));
    shared.push_back(Record(10, tailBlock.size(), kEntryCompressed));
    // Where a number follows the two results, it equals both the count of refused members and the
    // index of the last, readable one; the bytes after it are that member's content. In
    // "stored-member-runs-into-next" the first member claims 20 bytes but has 10 packed, so
    // trusting its size would read on into the digits of its neighbour.
    return {
        {"stored-member-of-4-gib-without-data", OneMember({}, 0xFFFFFFFF, false), R::ExtractDamaged,
         M::DataDamaged},
        {"coded-members-share-packed-size-0", Members(shared, tailBlock), R::ExtractDamaged,
         M::DataDamaged, 40, tail},
        {"stored-member-runs-into-next",
         Members({Record(20, 10), Record(10, 10)}, Cat({Text("abcdefghij"), tail})),
         R::ExtractDamaged, M::DataDamaged, 1, tail},
        {"coded-member-past-file",
         Members(
             {Record(10, 1000, kEntryCompressed), Record(10, tailBlock.size(), kEntryCompressed)},
             tailBlock),
         R::ExtractDamaged, M::DataDamaged},
        {"solid-members-beyond-data-area",
         Members({Record(0xFFFFFFFF, 0, kEntryCompressed)}, tailBlock, kMagicSolid),
         R::ExtractDamaged, M::DataRefused},
    };
}

}  // namespace

std::vector<HostileCase> HostileCases() {
    // Case names must be unique across all the lists: the fixture exporter uses them as file
    // names, and a repeated name would overwrite the earlier file.
    std::vector<HostileCase> all = HeaderCases();
    for (auto& part : {EntryTableCases(), BlockCases(), DeclaredSizeCases(), FuzzFindingCases()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Valid neighbours of BlockCases, each with the content it must unpack to. They show that a reader
// refuses the hostile twin for its defect and not because it rejects long runs, matches or several
// blocks as such.
std::vector<ValidArchive> BlockCounterparts() {
    // Appends whole copies and then cuts to n, so n need not be a multiple of the text length. The
    // text must not be empty, or the loop would never end.
    auto repeat = [](const std::string& text, size_t n) {
        std::string out;
        while (out.size() < n) out += text;
        out.resize(n);
        return Text(out);
    };
    // Must stay the same as the first block in MatchSourceAhead, otherwise the two archives no
    // longer differ only in where the match source lies.
    std::string first;
    for (int i = 0; first.size() < 250; ++i) first += char('A' + i % 23);
    first += "xyQ";
    const Bytes firstBytes = Text(first);
    // The second block of MatchSourceAhead, with its own "xy" in front of the
    // match: the source is then inside the block.
    const Bytes two = CodedBlock(4 + kLzpMinMatch, Text("xyxy"), LzpStream({4, 0}));
    // "long-run" skips the forward transform because all rotations of equal bytes are the same:
    // the last column is the text and index 0 will do. In "one-match" the 64 bytes copied after
    // "abab" continue the pattern, which gives "ab" repeated to 68 bytes.
    return {
        {"plain-block",
         OneMember(PlainBlock(kPlainText), sizeof kPlainText - 1),
         {Text(kPlainText)}},
        {"long-run",
         OneMember(BlockBytes(1000, 1000, 0, kFixedParameterWord, SymbolStream(Bytes(1000, 'a')),
                              LzpStream({1000})),
                   1000),
         {Bytes(1000, 'a')}},
        {"one-literal", OneMember(CodedBlock(1, Text("a"), LzpStream({1})), 1), {Text("a")}},
        {"one-match",
         OneMember(CodedBlock(68, Text("abab"), LzpStream({4, 0})), 68),
         {repeat("ab", 68)}},
        {"two-blocks",
         OneMember(Cat({PlainBlock(first), two}), first.size() + 68),
         {Cat({firstBytes, repeat("xy", 68)})}},
    };
}

std::vector<ValidArchive> ValidArchives() {
    std::vector<Bytes> members;
    std::string text;
    // Stops at the first line that reaches 3000 bytes. With the block size of 1024 set below, this
    // member needs more than one block.
    for (int i = 0; text.size() < 3000; ++i) text += "member line " + std::to_string(i % 17) + "\n";
    members.push_back(Text(text));
    members.push_back({});
    Bytes tail(700);
    // Without the shifted term the bytes would repeat every 256 positions. With it, index 0 gives
    // 0 while index 256 gives 1792 + 8, which is 8 after the cut to a byte.
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = uint8_t(i * 7 + (i >> 5));
    members.push_back(tail);

    // Each on a layout of the suites' one table of writer variants.
    struct Variant {
        // The name labels the fixture and the layout selects the writer options; two variants may
        // share a layout, as the first two do.
        const char* name;
        const char* layout;
        bool packedHeader, cipherHeader, coded, encrypted;
    };
    constexpr Variant kVariants[] = {
        {"gca0", "gca0", false, false, true, false},
        {"gca0-stored-encrypted", "gca0", false, false, false, true},
        {"gca0x-packed-enciphered-header", "gca0x", true, true, true, true},
        {"gca1-encrypted", "gca1", false, false, true, true},
        {"gca1x-packed-header", "gca1x", true, false, true, false},
        {"gca3x", "gca3x", false, false, true, false},
        {"gca3x-solid-encrypted-packed", "gca3sx", true, true, true, true},
    };
    std::vector<ValidArchive> out;
    for (const Variant& v : kVariants) {
        // The layout supplies the starting options, so the switches must be set after it to take
        // effect.
        WriterOptions o = test::LayoutOptions(test::LayoutNamed(v.layout));
        o.compressHeader = v.packedHeader;
        o.encipherHeader = v.cipherHeader;
        o.compressData = v.coded;
        o.encryptData = v.encrypted;
        o.blockSize = 1024;
        std::vector<WriterMember> list;
        // Matched to the members by index, so a further member needs a further name here.
        const char* names[] = {"first.txt", "empty", "last.bin"};
        for (size_t i = 0; i < members.size(); ++i) {
            WriterMember m;
            m.name = names[i];
            m.data = members[i];
            list.push_back(m);
        }
        out.push_back({v.name, GcaWriter(o).WriteToMemory(list), members});
    }
    return out;
}

// Finds the offsets where cutting an archive short is most telling: on each header boundary and
// one byte to either side. The input must hold at least its magic, and 16 bytes if it begins with
// a forward header, because load32 does not check its range.
std::vector<size_t> HeaderBoundaries(const Bytes& a) {
    auto load32 = [&](size_t at) {
        return uint32_t(a[at]) | uint32_t(a[at + 1]) << 8 | uint32_t(a[at + 2]) << 16 |
               uint32_t(a[at + 3]) << 24;
    };
    std::vector<size_t> cuts{kFixedHeaderBytes};
    uint64_t real = 0;
    if (load32(0) == kMagicForward) {
        real = load32(8) | uint64_t(load32(12)) << 32;
        cuts.push_back(size_t(real));
    }
    // Has to come before the reads at real below, since it ensures that the magic and the size
    // words lie inside the archive.
    if (real + kGca3HeaderBytes > a.size()) return cuts;
    if (load32(size_t(real)) == kMagicGca3) {
        cuts.push_back(size_t(real) + kGca3HeaderBytes);
        // The header size starts at offset 8 in "GCA3" and at 12 in the fixed headers. Only its
        // low 32 bits are read here, enough for headers under 4 GiB.
        cuts.push_back(size_t(real + load32(size_t(real) + 8)));
    } else {
        cuts.push_back(size_t(real) + kFixedHeaderBytes);
        cuts.push_back(size_t(real + load32(size_t(real) + 12)));
    }
    std::vector<size_t> inside;
    for (size_t c : cuts) {
        for (size_t d : {c - 1, c, c + 1}) {
            // An offset equal to the archive size would cut nothing off, so only smaller ones are
            // kept. A boundary of 16 gives 15, 16 and 17.
            if (d < a.size()) inside.push_back(d);
        }
    }
    // std::unique drops only adjacent repeats, hence the sort first. Repeats do occur: without a
    // forward header, the end of the fixed header is entered twice.
    std::sort(inside.begin(), inside.end());
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    return inside;
}

TempArchive::TempArchive(const Bytes& contents) {
    // Objects created one after another can get the same address, so the counter is needed to keep
    // their file names apart within a run.
    static int serial = 0;
    const fs::path file = fs::temp_directory_path() /
                          ("duv-hostile-" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                           "-" + std::to_string(serial++) + ".gca");
    // The stream closes when the constructor ends, so the file is fully written out before the
    // caller can open it by path.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), std::streamsize(contents.size()));
    path = file.string();
}

TempArchive::~TempArchive() {
    // The overload taking an error code does not throw on a failed removal, which matters inside a
    // destructor. A file that is already gone is not an error either.
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A handler that ignores its arguments and answers 0 to everything, the answer that lets reading
// go on after a CRC-32 mismatch.
int32_t AnswerZero(uint32_t, ByteString, GcaArchive*) {
    return 0;
}

}  // namespace duv::hostile
