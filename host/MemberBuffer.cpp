/*
 * Takes whole pages straight from the system and gives them back on destruction or move
 * assignment. Null data with size 0 is the one empty state, shared by default, zero-byte and
 * moved-from objects.
 */
#include "host/MemberBuffer.h"

#include <new>
#include <utility>

#if defined(_WIN32)
#include "platform/Win32.h"
#else
#include <sys/mman.h>
#endif

namespace duv {
namespace {

uint8_t emptyBuffer = 0;

}  // namespace

MemberBuffer::MemberBuffer(size_t bytes) {
    // mmap refuses a length of 0, so an empty buffer maps nothing and Data() falls back to
    // emptyBuffer.
    if (bytes == 0) return;
#if defined(_WIN32)
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) throw std::bad_alloc();
#else
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
#endif
    data = static_cast<uint8_t*>(block);
    size = bytes;
}

MemberBuffer::~MemberBuffer() {
    Release();
}

MemberBuffer::MemberBuffer(MemberBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}

MemberBuffer& MemberBuffer::operator=(MemberBuffer&& other) noexcept {
    if (this != &other) {
        // The old mapping must go before its address and length are overwritten.
        Release();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

uint8_t* MemberBuffer::Data() {
    return data != nullptr ? data : &emptyBuffer;
}

const uint8_t* MemberBuffer::Data() const {
    return data != nullptr ? data : &emptyBuffer;
}

void MemberBuffer::Release() {
    if (data == nullptr) return;
#if defined(_WIN32)
    VirtualFree(data, 0, MEM_RELEASE);
#else
    // munmap needs the mapped length, so size is cleared only afterwards.
    munmap(data, size);
#endif
    data = nullptr;
    size = 0;
}

}  // namespace duv
