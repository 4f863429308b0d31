#pragma once
// The process's table of live handles. A handle is the address of a heap
// object that the table keeps alive; looking a value up in the table before
// using it means a stale, forged or already closed handle is refused with
// ERROR_INVALID_HANDLE instead of being dereferenced.
#ifndef _WIN32
#include <memory>

#include "platform/Win32.h"

namespace duv {

// Base of everything a handle can stand for (open files, directory searches).
class KernelObject {
  public:
    virtual ~KernelObject() = default;
};

class HandleTable {
  public:
    static HANDLE Insert(std::shared_ptr<KernelObject> object);

    // The object behind handle when it is live and of type T, else null with
    // the last error set to ERROR_INVALID_HANDLE. The returned reference keeps
    // the object alive even if another thread closes the handle meanwhile.
    template <class T>
    static std::shared_ptr<T> Find(HANDLE handle) {
        auto object = std::dynamic_pointer_cast<T>(Lookup(handle));
        if (!object) SetLastError(ERROR_INVALID_HANDLE);
        return object;
    }

    // Removes handle when it is live and of type T; false with the last error
    // set to ERROR_INVALID_HANDLE otherwise.
    template <class T>
    static bool Remove(HANDLE handle) {
        if (!Find<T>(handle)) return false;
        return Erase(handle);
    }

  private:
    static std::shared_ptr<KernelObject> Lookup(HANDLE handle);
    static bool Erase(HANDLE handle);
};

}  // namespace duv
#endif
