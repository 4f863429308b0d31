#include "tool/AllocatorSettings.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace duv {

namespace {

// Bytes each arena grows by beyond a request (glibc's default: 128 KiB).
constexpr int kArenaPadding = 32 << 20;

}  // namespace

void AllocatorSettings::ForParallelCoding() {
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, kArenaPadding);
#endif
}

}  // namespace duv
