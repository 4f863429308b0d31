// ByteSource: every implementation reads exactly the bytes at an offset,
// short only where the source ends, and a file source serves several threads
// at once (positioned reads, no shared file pointer). ByteSourceStream gives
// the sequential reader a Stream over any of them.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "stream/ByteSource.h"
#include "stream/ByteSourceStream.h"
#include "stream/ReadFailure.h"
#include "support/TempFolder.h"

namespace duv {
namespace {

using test::TempFolder;

// The seed is fixed, so every call starts the same sequence and a failing run can be repeated with
// the same bytes. Varied bytes matter here: data read from a wrong offset would hardly match,
// which a constant fill could not show.
std::string Pattern(size_t size) {
    std::mt19937 random(3);
    std::string s(size, '\0');
    for (char& c : s) c = char(random());
    return s;
}

// The string is first given room for the whole request, then cut to the count the source reports.
// One comparison with an expected string therefore checks the length and the bytes together, and a
// short read shows up as a shorter string.
std::string ReadAt(const ByteSource& source, uint64_t offset, size_t count) {
    std::string s(count, '\0');
    s.resize(source.ReadAt(offset, s.data(), count));
    return s;
}

// The same checks for every kind of source over the same bytes.
void CheckReads(const ByteSource& source, const std::string& bytes) {
    // Stops these checks if the sizes differ, since the offsets below are worked out from bytes.
    // The caller must pass at least 1000 bytes, or substr(1000, ...) throws.
    ASSERT_EQ(source.Size(), bytes.size());
    EXPECT_EQ(ReadAt(source, 0, 10), bytes.substr(0, 10));
    EXPECT_EQ(ReadAt(source, 1000, 5000), bytes.substr(1000, 5000));
    EXPECT_EQ(ReadAt(source, bytes.size() - 3, 10),
              bytes.substr(bytes.size() - 3));  // short at the end
    EXPECT_EQ(ReadAt(source, bytes.size(), 10), "");
    // An offset of 2^40 has nothing but zeros in its low 32 bits. A source that cut offsets to 32
    // bits would read from 0 and return ten bytes instead of none.
    EXPECT_EQ(ReadAt(source, uint64_t(1) << 40, 10), "");
    EXPECT_EQ(ReadAt(source, 7, 0), "");
    char buffer[8];
    // With 70000 bytes this reads 69992 to 69999 and ends exactly at the end. The read below
    // starts one byte later, where only 7 of the 8 bytes are left, and must throw rather than
    // return short.
    EXPECT_NO_THROW(source.ReadExactly(bytes.size() - 8, buffer, 8));
    try {
        source.ReadExactly(bytes.size() - 7, buffer, 8);
        ADD_FAILURE() << "a read past the end must fail";
    } catch (const ReadFailure& e) {
        EXPECT_EQ(e.error, ReadError::Truncated);
        EXPECT_EQ(e.code, 5u);
    }
}

TEST(ByteSource, MemoryFileAndCallbackSourcesReadTheSameBytes) {
    const std::string bytes = Pattern(70000);
    MemoryByteSource memory(bytes.data(), bytes.size());
    CheckReads(memory, bytes);

    TempFolder folder;
    folder.WriteFile("a.bin", bytes);
    auto file = FileByteSource::Open(ByteString(folder.Path("a.bin")));
    ASSERT_NE(file, nullptr);
    CheckReads(*file, bytes);

    // Both lambdas capture by reference, so memory and bytes have to outlive this source. As the
    // callback forwards to the memory source checked above, a failure here points to the callback
    // layer.
    CallbackByteSource callbacks(
        [&](uint64_t offset, void* out, size_t n) { return memory.ReadAt(offset, out, n); },
        [&] { return uint64_t(bytes.size()); });
    CheckReads(callbacks, bytes);
}

TEST(ByteSource, MissingFileAndLyingCallback) {
    TempFolder folder;
    EXPECT_EQ(FileByteSource::Open(ByteString(folder.Path("missing.bin"))), nullptr);
    // Asked for 4 bytes, this callback claims 5. The reported size of 100 keeps the request well
    // inside the source, so the impossible count is what has to cause the failure.
    CallbackByteSource liar([](uint64_t, void*, size_t n) { return n + 1; }, [] { return 100u; });
    char buffer[4];
    try {
        liar.ReadAt(0, buffer, 4);
        ADD_FAILURE() << "more bytes than asked must fail";
    } catch (const ReadFailure& e) {
        EXPECT_EQ(e.error, ReadError::Io);
    }
}

TEST(ByteSource, ThreadsReadOneFileAtOnce) {
    const std::string bytes = Pattern(1 << 20);
    TempFolder folder;
    folder.WriteFile("big.bin", bytes);
    auto file = FileByteSource::Open(ByteString(folder.Path("big.bin")));
    ASSERT_NE(file, nullptr);
    // Shared by all four threads, hence atomic. It is compared with 0 only after every thread has
    // been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Seeding with the thread's index gives each thread its own offsets, the same on every
            // run.
            std::mt19937 random(t);
            for (int i = 0; i < 300; ++i) {
                const uint64_t at = random() % bytes.size();
                // Lengths run from 1 to 9000, so a read may cross the end of the file. ReadAt and
                // substr both cut it there, and at is always below the size, so substr cannot
                // throw.
                const size_t n = 1 + random() % 9000;
                if (ReadAt(*file, at, n) != bytes.substr(at, n)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ByteSourceStream, ReadsSeeksAndTellsOverASource) {
    const std::string bytes = Pattern(100);
    auto source = std::make_shared<MemoryByteSource>(bytes.data(), bytes.size());
    ByteSourceStream stream(source);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetSize(), 100u);
    char buffer[64];
    EXPECT_EQ(stream.Read(buffer, 60), 60u);
    EXPECT_EQ(std::string(buffer, 60), bytes.substr(0, 60));
    EXPECT_EQ(stream.Tell(), 60);
    EXPECT_EQ(stream.Read(buffer, 60), 40u);  // short at the end
    EXPECT_EQ(stream.Eof(), 1);
    EXPECT_EQ(stream.Seek(150), 1);  // beyond the end, as for a file
    // The seek to 150 succeeds although the source has 100 bytes; the read from there gives
    // nothing instead of throwing.
    EXPECT_EQ(stream.Read(buffer, 1), 0u);
    EXPECT_EQ(stream.Seek(10), 1);
    // The cast keeps bytes of 0x80 and above from comparing as negative numbers where char is
    // signed.
    EXPECT_EQ(stream.ReadByte(), uint8_t(bytes[10]));
    EXPECT_EQ(stream.Write(buffer, 1), 0u);  // read-only

    // A stream without a source is allowed: it reports itself closed, reads nothing and refuses to
    // seek.
    ByteSourceStream closed(nullptr);
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(closed.Read(buffer, 1), 0u);
    EXPECT_EQ(closed.Seek(0), 0);
}

// The reader's older exception codes follow from the kind of failure.
TEST(ReadFailure, CodesFollowFromTheKind) {
    // Two kinds share code 5, so the code alone does not identify the failure; error has to be
    // read for that.
    EXPECT_EQ(ReadFailure(ReadError::Truncated).code, 5u);
    EXPECT_EQ(ReadFailure(ReadError::MemberCrc).code, 5u);
    EXPECT_EQ(ReadFailure(ReadError::ShortWrite).code, 6u);
}

}  // namespace
}  // namespace duv
