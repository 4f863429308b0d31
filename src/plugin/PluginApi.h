#pragma once
// The boundary between the plug-in module DUV.uve and its host.
//
// The host loads the module by name and calls five functions with C linkage
// and undecorated names. Requests and results travel in two host-owned
// records whose layouts are a contract with the host: on 32-bit builds every
// offset below is fixed (and checked); on 64-bit builds the same fields keep
// their order with natural alignment, and the name array holds native
// pointers (memberCount x pointer size bytes).
//
// The exports are the boundary: no exception leaves them. A damaged archive
// (a short read inside the reader), an allocation failure of the ordinary
// heap or a null pointer from the host's my_alloc ends the request cleanly:
//   - GetFileInfo returns 0, leaves the info record untouched and leaks
//     nothing (names already allocated are handed back with my_free);
//   - GetFileData returns 0 and closes the archive it was working on.
// The plug-in stays usable for the next request. GetFileData for an archive
// that failed to open (or whose request was declined) returns 0 and leaves the
// buffer untouched, for as long as that path stays cached: nothing reads
// through a closed file or decodes without the work buffers.
//
// Memory handed to the host (the name array, every name) comes from the host's
// heap through core.dll's my_alloc and becomes the host's; the host frees it
// with my_free. The banner and the description are static: never free them.
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define DUV_PLUGIN_EXPORT  // exported by name through DUV.def
#else
#define DUV_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace duv {

// Read only: the plug-in reads these four fields and nothing else.
struct PluginFileRequest {
    const char* archivePath;  // NUL-terminated, ANSI code page, backslash separators
    uint32_t declineFlag;     // non-zero: the plug-in declines the request
    const char* passphrase;   // NUL-terminated, never null; "" means none given
    int32_t memberIndex;      // member GetFileData delivers (0 = first)
};

// Filled by GetFileInfo; the host area and the word after memberCount are
// the host's own and never touched.
struct PluginArchiveInfo {
    uint8_t hostArea[264];
    uint32_t memberCount;
    uint32_t hostWord;
    uint32_t kind;       // always kPluginArchiveKind
    char** memberNames;  // memberCount pointers to NUL-terminated names, host heap
    const char* banner;  // static; never freed
};

constexpr int32_t kPluginType = 1;
constexpr uint32_t kPluginArchiveKind = 2;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(PluginFileRequest, archivePath) == 0);
static_assert(offsetof(PluginFileRequest, declineFlag) == 4);
static_assert(offsetof(PluginFileRequest, passphrase) == 8);
static_assert(offsetof(PluginFileRequest, memberIndex) == 12);
static_assert(sizeof(PluginFileRequest) == 16);
static_assert(offsetof(PluginArchiveInfo, hostArea) == 0);
static_assert(offsetof(PluginArchiveInfo, memberCount) == 264);
static_assert(offsetof(PluginArchiveInfo, hostWord) == 268);
static_assert(offsetof(PluginArchiveInfo, kind) == 272);
static_assert(offsetof(PluginArchiveInfo, memberNames) == 276);
static_assert(offsetof(PluginArchiveInfo, banner) == 280);
static_assert(sizeof(PluginArchiveInfo) == 284);
#endif

// The exports, as the host resolves them by name.
using GetPluginInfoFn = const char* (*)();
using GetPluginTypeFn = int32_t (*)();
using GetFileInfoFn = int32_t (*)(const PluginFileRequest* request, PluginArchiveInfo* info);
using GetFileDataFn = uint32_t (*)(const PluginFileRequest* request, void* buffer);
using ReleaseAllFn = void (*)();

extern "C" {
// The description text: "GCA " and four GBK characters ("unpacking plug-in"),
// then "(*.gca)". Always the same pointer.
DUV_PLUGIN_EXPORT const char* GetPluginInfo();
DUV_PLUGIN_EXPORT int32_t GetPluginType();
// Lists the archive: 1 with info filled, or 0 with info untouched. Leaves no
// archive open and no path cached.
DUV_PLUGIN_EXPORT int32_t GetFileInfo(const PluginFileRequest* request, PluginArchiveInfo* info);
// The size of member memberIndex (low 32 bits); with a buffer of that size,
// also its bytes. Keeps the archive open for the next request on the same
// path (compared byte for byte).
DUV_PLUGIN_EXPORT uint32_t GetFileData(const PluginFileRequest* request, void* buffer);
// Closes the archive kept open by GetFileData.
DUV_PLUGIN_EXPORT void ReleaseAll();
}

}  // namespace duv
