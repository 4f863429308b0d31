// The reader's two pieces of state, archive and buffers: accessors that read
// the header by themselves, out-of-range indexes, SetPath, closing and
// releasing, and the answers given when no handler is installed.
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "archive/ArchiveFormat.h"

namespace duv::test {
namespace {

// Builds an archive that is a header alone: entry i has size i + 10, no flags, a zero checksum and
// no data behind it, which is enough for listing. Records come first and names follow in the same
// order, so both areas must grow by one item per entry.
Bytes ArchiveOf(const std::vector<std::string>& names) {
    Bytes records, area;
    for (size_t i = 0; i < names.size(); ++i) {
        records = Concat({records, Record(0, 0, 0, uint32_t(i + 10))});
        area = Concat({area, LongName(names[i])});
    }
    return FixedHeader('0', HeaderBlock{0, int32_t(names.size()), Concat({records, area})});
}

TEST(ReaderState, AccessorsReadTheHeaderByThemselves) {
    TempFile temp(ArchiveOf({"a", "b", "c"}));
    struct Case {
        const char* what;
        void (*check)(GcaArchive&);
    } cases[] = {
        {"count", [](GcaArchive& r) { EXPECT_EQ(r.GetEntryCount(), 3); }},
        {"name", [](GcaArchive& r) { EXPECT_EQ(r.GetEntryName(2), "c"); }},
        {"size", [](GcaArchive& r) { EXPECT_EQ(r.GetEntrySize(1), 11u); }},
    };
    // Each accessor gets a fresh reader and no OpenArchive call: with one shared reader, the first
    // accessor would have read the header for the others.
    for (const Case& c : cases) {
        GcaArchive reader;
        reader.SetPath(temp.Path());
        c.check(reader);
        EXPECT_EQ(reader.IsHeaderRead(), 1) << c.what;
    }
}

TEST(ReaderState, IndexesOutOfRange) {
    TempFile temp(ArchiveOf({"a", "b"}));
    MessageLog log;
    auto reader = MakeReader(temp.Path(), &log);
    ASSERT_EQ(reader->OpenArchive(), 1);
    uint8_t buffer[16] = {};
    // With two entries, index 2 is the first past the end; the negative values would pass a signed
    // check of the upper bound alone.
    for (int32_t index : {-1, 2, INT32_MIN}) {
        EXPECT_EQ(reader->GetEntryName(index), "") << index;
        EXPECT_EQ(reader->GetEntrySize(index), 0u) << index;
        EXPECT_EQ(reader->ExtractToBuffer(index, buffer), 0) << index;
        EXPECT_EQ(reader->GetEntryInfo(index).size, 0u) << index;
    }
    // A bad index is refused before kMsgExtractBegin is sent, so the handler hears nothing even
    // from ExtractToBuffer.
    EXPECT_TRUE(log.messages.empty());
}

TEST(ReaderState, AccessorsOnAnUnreadableArchive) {
    TempFile temp(Text("GCB0 not an archive"));
    GcaArchive reader;
    reader.SetPath(temp.Path());
    // The third letter differs from the GCA signature. The accessors turn the failed header read
    // into their empty answers; an exception here would fail the test.
    EXPECT_EQ(reader.GetEntryCount(), 0);
    EXPECT_EQ(reader.GetEntryName(0), "");
    EXPECT_EQ(reader.GetEntrySize(0), 0u);
    uint8_t buffer[1];
    EXPECT_EQ(reader.ExtractToBuffer(0, buffer), 0);
}

TEST(ReaderState, SetPathMarksTheHeaderUnread) {
    TempFile first(ArchiveOf({"a"}));
    TempFile second(ArchiveOf({"x", "y", "z"}));
    GcaArchive reader;
    reader.SetPath(first.Path());
    ASSERT_EQ(reader.GetEntryCount(), 1);
    reader.SetPath(second.Path());
    // Asked before any accessor runs, since GetEntryCount would read the new header and hide
    // whether SetPath dropped the old one.
    EXPECT_EQ(reader.IsHeaderRead(), 0);
    EXPECT_EQ(reader.GetEntryCount(), 3);
    EXPECT_EQ(reader.GetEntryName(0), "x");
    // The same path again: read afresh from a newly opened file.
    reader.SetPath(second.Path());
    EXPECT_EQ(reader.GetEntryName(2), "z");
}

TEST(ReaderState, CloseAndReleaseAreIdempotent) {
    TempFile temp(ArchiveOf({"a"}));
    GcaArchive reader;
    EXPECT_EQ(reader.CloseArchive(), 1);  // closed reader: nothing changes
    reader.ReleaseBuffers();
    EXPECT_EQ(reader.AreBuffersReady(), 0);

    reader.SetPath(temp.Path());
    reader.AllocateBuffers();
    reader.AllocateBuffers();  // replaces the present buffers
    ASSERT_EQ(reader.OpenArchive(), 1);
    EXPECT_EQ(reader.CloseArchive(), 1);
    EXPECT_EQ(reader.CloseArchive(), 1);
    EXPECT_EQ(reader.IsHeaderRead(), 0);
    // Entry 0 has size 10 in the file; 0 here shows that GetEntryInfo, unlike GetEntrySize, does
    // not read the header by itself.
    EXPECT_EQ(reader.GetEntryInfo(0).size, 0u);
    EXPECT_EQ(reader.AreBuffersReady(), 1);

    // Opened again so that ReleaseBuffers has an open archive to close.
    ASSERT_EQ(reader.OpenArchive(), 1);
    reader.ReleaseBuffers();  // closes the archive too
    EXPECT_EQ(reader.IsHeaderRead(), 0);
    EXPECT_EQ(reader.AreBuffersReady(), 0);
    reader.ReleaseBuffers();
    EXPECT_EQ(reader.AreBuffersReady(), 0);
}

TEST(ReaderState, DefaultAnswersWithoutHandlers) {
    GcaArchive reader;
    for (uint32_t code : {kMsgBadHeaderForm, kMsgNeedPassphrase, kMsgWrongPassphrase, kMsgHeaderCrc,
                          kMsgBuildSolidIndex, kMsgExtractBegin, kMsgMemberTooLarge, kMsgExtractEnd,
                          kMsgMemberCrc}) {
        // -1 is also the answer that refuses a question such as kMsgBuildSolidIndex, so a reader
        // without a handler declines it.
        EXPECT_EQ(reader.ReportMessage(code, "text"), -1) << code;
    }
    EXPECT_EQ(reader.ReportProgress(1, 2), 1);
}

TEST(ReaderState, HandlersReceiveTheirArgumentsAndTheReader) {
    GcaArchive reader;
    MessageLog log;
    log.Install(reader);
    // The answer is looked up by message code and must come back from ReportMessage unchanged.
    log.answers[0x1234] = 42;
    EXPECT_EQ(reader.ReportMessage(0x1234, "name"), 42);
    reader.ReportProgress(5, 9);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].second, "name");
    ASSERT_EQ(log.progress.size(), 1u);
    EXPECT_EQ(log.progress[0], std::make_pair(uint64_t{5}, uint64_t{9}));
    EXPECT_EQ(reader.GetHandlerContext(), &log);
}

}  // namespace
}  // namespace duv::test
