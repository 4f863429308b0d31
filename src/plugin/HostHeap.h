#pragma once
// The host's heap, reached through its core library core.dll. Every block the
// host receives from the plug-in, and the cached archive path, live there;
// everything else uses the ordinary heap.
#include <cstdint>

#if defined(DUV_BUILDING_CORE)
#if defined(_WIN32)
#define DUV_CORE_API __declspec(dllexport)
#else
#define DUV_CORE_API __attribute__((visibility("default")))
#endif
#else
#define DUV_CORE_API
#endif

extern "C" {
DUV_CORE_API void* my_alloc(uint32_t count);
DUV_CORE_API void my_free(void* block);
DUV_CORE_API void mem_copy_sse(void* destination, const void* source, uint32_t count);
}
