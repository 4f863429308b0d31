#pragma once
// A member block source that treats each member as one block: the member is
// extracted whole by one of a few archive readers kept for the purpose. It
// serves every kind of archive the reader extracts, at the cost of decoding
// a whole member for its first read, and checks each member's CRC-32.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/GcaArchive.h"
#include "archive/MemberBlockSource.h"

namespace duv {

class WholeMemberSource : public MemberBlockSource {
  public:
    // path as the reader opens it; the passphrase as given to the reader
    // (empty: the default one). Up to `readers` extractions run at once.
    // Throws DamagedBlock{0, 0} when the archive does not open.
    WholeMemberSource(ByteString path, ByteString passphrase, bool usePassphrase, unsigned readers);
    ~WholeMemberSource() override;

    int32_t MemberCount() const override { return int32_t(sizes.size()); }
    Span MemberSpan(int32_t entry) override;
    std::shared_ptr<const std::vector<uint64_t>> BlockStarts(uint64_t unit) override;
    std::vector<uint8_t> DecodeBlock(uint64_t unit, uint64_t ordinal) override;

  private:
    struct Reader;
    std::unique_ptr<Reader> OpenReader();
    std::unique_ptr<Reader> Borrow();
    void GiveBack(std::unique_ptr<Reader> reader);

    ByteString path;
    ByteString passphrase;
    bool usePassphrase;
    unsigned readerLimit;
    std::vector<uint64_t> sizes;

    std::mutex lock;
    std::condition_variable returned;
    std::vector<std::unique_ptr<Reader>> idle;
    unsigned opened = 0;
};

}  // namespace duv
