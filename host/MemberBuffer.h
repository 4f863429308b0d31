#pragma once
// The memory a member is delivered into: as many bytes as the member
// declares, taken from the system only as they are written. The exports ask
// for a buffer of the declared size before a byte is decoded, and a member
// may declare far more than it decodes to (a 54 KB archive may declare
// 1.9 GB and fail at its first block), so the buffer is a private anonymous
// mapping (on Windows committed pages), which the system backs page by page
// on first write: memory follows the bytes that arrive, never the
// declaration. Bytes never written read as 0.
#include <cstddef>
#include <cstdint>

namespace duv {

class MemberBuffer {
  public:
    MemberBuffer() = default;
    // Throws std::bad_alloc when the address space cannot hold size bytes.
    explicit MemberBuffer(size_t size);
    ~MemberBuffer();
    MemberBuffer(MemberBuffer&& other) noexcept;
    MemberBuffer& operator=(MemberBuffer&& other) noexcept;
    MemberBuffer(const MemberBuffer&) = delete;
    MemberBuffer& operator=(const MemberBuffer&) = delete;

    // Never null, even for 0 bytes: a null buffer asks the exports for the size.
    uint8_t* Data();
    const uint8_t* Data() const;
    size_t Size() const { return size; }

  private:
    void Release();

    uint8_t* data = nullptr;
    size_t size = 0;
};

}  // namespace duv
