#pragma once
// A CRITICAL_SECTION owned by an object: created by the constructor, deleted by
// the destructor. Critical sections are recursive: the owning thread may enter
// again and must leave as often as it entered.
#include "platform/Win32.h"

namespace duv {

class CriticalSection {
  public:
    CriticalSection() { InitializeCriticalSection(&section); }
    ~CriticalSection() { DeleteCriticalSection(&section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&section); }
    void Leave() { LeaveCriticalSection(&section); }

    // Holds the section for the lifetime of the scope.
    class Scope {
      public:
        explicit Scope(CriticalSection& lock) : lock(lock) { lock.Enter(); }
        ~Scope() { lock.Leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        CriticalSection& lock;
    };

  private:
    CRITICAL_SECTION section;
};

}  // namespace duv
