#pragma once
// An allocator whose elements are left uninitialized when a vector grows
// (resize(n) without a value), for buffers that are filled right after: a
// block's input is read from its file into the room the pipeline gives, and
// zeroing that room first touched every fresh page twice on the thread that
// reads all the members.
#include <memory>
#include <new>
#include <utility>

namespace duv {

template <typename T>
class UninitializedAllocator : public std::allocator<T> {
  public:
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };

    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) {}

    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace duv
