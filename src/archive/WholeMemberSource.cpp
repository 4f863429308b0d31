/*
 * Extracts whole members through a pool of GcaArchive readers and presents each as a unit with a
 * single block 0. The constructor opens one reader, takes the member sizes from it and puts it in
 * the pool. DecodeBlock borrows a reader, extracts into a vector and gives the reader back before
 * it judges the result. The sizes do not change after construction, so they are read without the
 * lock, which guards the idle list and the opened count.
 */
#include "archive/WholeMemberSource.h"

#include "archive/ArchiveFormat.h"
#include "stream/GflException.h"
#include "stream/MemoryStream.h"

namespace duv {

struct WholeMemberSource::Reader {
    GcaArchive archive;
    bool crcMismatch = false;

    static int32_t OnMessage(uint32_t code, ByteString, GcaArchive* archive) {
        auto* self = static_cast<Reader*>(archive->GetHandlerContext());
        // The mismatch is only noted and answered with 0, so extraction goes on; DecodeBlock looks
        // at the flag afterwards and rejects the bytes.
        if (code == kMsgMemberCrc) self->crcMismatch = true;
        // Go on with the solid-block index and the extraction; stop at any
        // question about the header (the front end opened it once already).
        return code == kMsgBuildSolidIndex || code == kMsgMemberCrc || code == kMsgExtractBegin ||
                       code == kMsgExtractEnd
                   ? 0
                   : 1;
    }
};

WholeMemberSource::WholeMemberSource(ByteString path, ByteString passphrase, bool usePassphrase,
                                     unsigned readers)
    : path(std::move(path)),
      passphrase(std::move(passphrase)),
      usePassphrase(usePassphrase),
      readerLimit(readers == 0 ? 1 : readers) {
    std::unique_ptr<Reader> first = OpenReader();
    for (int32_t i = 0; i < first->archive.GetEntryCount(); ++i)
        sizes.push_back(first->archive.GetEntryInfo(i).size);
    // The first reader counts towards readerLimit, so with a limit of 1 no other is ever opened.
    opened = 1;
    GiveBack(std::move(first));
}

WholeMemberSource::~WholeMemberSource() = default;

std::unique_ptr<WholeMemberSource::Reader> WholeMemberSource::OpenReader() {
    auto reader = std::make_unique<Reader>();
    GcaArchive& archive = reader->archive;
    // The context is the heap object's address, which stays the same while the owning unique_ptr
    // moves between the pool and borrowers.
    archive.SetHandlerContext(reader.get());
    archive.SetMessageHandler(&Reader::OnMessage);
    archive.SetUsePassphrase(usePassphrase ? 1 : 0);
    archive.SetPassphrase(passphrase);
    archive.SetPath(path);
    bool ok = archive.AllocateBuffers() == 1;
    try {
        ok = ok && archive.OpenArchive() == 1;
    } catch (const GflException&) {
        ok = false;
    }
    if (!ok) throw DamagedBlock{0, 0};
    return reader;
}

std::unique_ptr<WholeMemberSource::Reader> WholeMemberSource::Borrow() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        if (!idle.empty()) {
            std::unique_ptr<Reader> reader = std::move(idle.back());
            idle.pop_back();
            return reader;
        }
        if (opened < readerLimit) {
            // The slot is claimed before unlocking so that borrowers cannot exceed the limit
            // together: with limit 2 and one reader open but busy, the first caller opens the
            // second and the next one waits. Opening itself runs unlocked, so it does not hold up
            // others.
            ++opened;
            guard.unlock();
            try {
                return OpenReader();
            } catch (...) {
                guard.lock();
                --opened;
                throw;
            }
        }
        returned.wait(guard);
    }
}

void WholeMemberSource::GiveBack(std::unique_ptr<Reader> reader) {
    {
        std::lock_guard<std::mutex> guard(lock);
        idle.push_back(std::move(reader));
    }
    returned.notify_one();
}

MemberBlockSource::Span WholeMemberSource::MemberSpan(int32_t entry) {
    return {uint64_t(entry), 0, sizes.at(size_t(entry))};
}

std::shared_ptr<const std::vector<uint64_t>> WholeMemberSource::BlockStarts(uint64_t unit) {
    return std::make_shared<const std::vector<uint64_t>>(
        std::vector<uint64_t>{0, sizes.at(size_t(unit))});
}

std::vector<uint8_t> WholeMemberSource::DecodeBlock(uint64_t unit, uint64_t ordinal) {
    const uint64_t size = sizes.at(size_t(unit));
    // Sizes from 2147483648 up are refused, which keeps the narrowing to uint32_t below lossless.
    if (ordinal != 0 || (size >> 31) != 0) throw DamagedBlock{unit, ordinal};
    std::vector<uint8_t> bytes(size);
    std::unique_ptr<Reader> reader = Borrow();
    // Readers are reused, so a mismatch left from an earlier member would otherwise condemn this
    // one.
    reader->crcMismatch = false;
    bool ok = false;
    try {
        MemoryStream out;
        out.Attach(bytes.data(), uint32_t(size));
        GcaArchive& archive = reader->archive;
        ok = archive.ExtractMember(out, int32_t(unit), archive.GetEntryName(int32_t(unit))) == 1 &&
             out.Tell() == int64_t(size) && !reader->crcMismatch;
    } catch (const GflException&) {
        ok = false;
    } catch (...) {
        // The reader must return to the pool on this path too; a lost one would still count as
        // opened and could leave borrowers waiting.
        GiveBack(std::move(reader));
        throw;
    }
    GiveBack(std::move(reader));
    if (!ok) throw DamagedBlock{unit, ordinal};
    return bytes;
}

}  // namespace duv
