#pragma once
// An allocator for the encoder's largest work buffers (the suffix array of a
// block, 4 MiB for a 1 MiB block): on Linux, buffers of 2 MiB or more are
// aligned to 2 MiB and the system is asked to back them with huge pages
// (madvise MADV_HUGEPAGE, which a system that gives huge pages only where
// asked needs), so that a fresh buffer costs a fault per 2 MiB instead of one
// per 4 KiB page. A worker's first block is the largest it is given (the
// pipeline hands out large blocks first), so that block pays for paging in
// all of its buffers. Elsewhere, and for smaller buffers, it allocates as
// std::allocator does.
#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace duv {

template <typename T>
class LargePageAllocator {
  public:
    using value_type = T;

    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
#ifdef __linux__
        if (bytes >= kLargePage) {
            const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
            void* p = nullptr;
            if (posix_memalign(&p, kLargePage, rounded) != 0) throw std::bad_alloc();
            madvise(p, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
            return static_cast<T*>(p);
        }
#endif
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* p, size_t n) {
#ifdef __linux__
        if (n * sizeof(T) >= kLargePage) return std::free(p);
#endif
        ::operator delete(p, n * sizeof(T));
    }

    template <typename U>
    bool operator==(const LargePageAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const LargePageAllocator<U>&) const {
        return false;
    }

  private:
    static constexpr size_t kLargePage = size_t(2) << 20;
};

}  // namespace duv
