// The five exports and the state they keep between calls: the one archive
// handle and the path of the archive that GetFileData keeps open.
#include <cstring>
#include <new>

#include "archive/ArchiveBackedLoad.h"
#include "platform/InitOrder.h"
#include "plugin/ArchiveHandle.h"
#include "plugin/HostHeap.h"
#include "plugin/PluginApi.h"
#include "stream/GflException.h"

namespace duv {
namespace {

// Static objects of the module, built in this order at load and destroyed in
// reverse at unload: the handle (1001), then the path helpers' lock (1002) and
// base directory (1003).
ArchiveHandle handle DUV_INIT_PRIORITY(1001);

// The path GetFileData last opened (host heap), and whether that open
// succeeded: a failed or declined open stays cached, and every request for the
// same path then delivers nothing.
char* cachedPath = nullptr;
bool cachedOpenSucceeded = false;

// Makes the module's FileStream::Load find members of sibling archives.
struct LoaderRegistration {
    LoaderRegistration() { RegisterArchiveBackedLoad(); }
} loaderRegistration DUV_INIT_PRIORITY(1004);

// GCA, a space, four GBK characters (U+89E3 U+5305 U+63D2 U+4EF6: "unpacking
// plug-in"), then the file pattern.
constexpr char kDescription[] = "GCA \xBD\xE2\xB0\xFC\xB2\xE5\xBC\xFE(*.gca)";
constexpr char kBanner[] = "GCA archive plug-in for the game resource browser";

void CloseAndRelease() {
    handle.CloseArchive();
    handle.ReleaseBuffers();
}

void DropCachedArchive() {
    if (cachedPath == nullptr) return;
    CloseAndRelease();
    my_free(cachedPath);
    cachedPath = nullptr;
    cachedOpenSucceeded = false;
}

// 1 when the archive the request names is open with its entry table read.
int32_t OpenForRequest(const PluginFileRequest& request) {
    if (request.declineFlag != 0) return 0;
    handle.AllocateBuffers();
    handle.SetPath(ByteString(request.archivePath));
    if (request.passphrase[0] != 0) {
        handle.SetUsePassphrase(1);
        handle.SetPassphrase(ByteString(request.passphrase));
    } else {
        // An earlier passphrase stays in the reader and keys member data.
        handle.SetUsePassphrase(0);
    }
    if (handle.OpenArchive()) return 1;
    handle.ReleaseBuffers();
    return 0;
}

// Replaces the cached path with a host-heap copy of path; false when the
// host's heap has no room (nothing is cached then).
bool CachePath(const char* path) {
    if (cachedPath != nullptr) my_free(cachedPath);
    const uint32_t bytes = uint32_t(std::strlen(path)) + 1;
    cachedPath = static_cast<char*>(my_alloc(bytes));
    if (cachedPath == nullptr) return false;
    mem_copy_sse(cachedPath, path, bytes);
    return true;
}

// Makes the request's archive the open one, reusing it when its path is the
// cached one; true when it is open for reading.
bool SelectArchive(const PluginFileRequest& request) {
    if (cachedPath != nullptr && std::strcmp(cachedPath, request.archivePath) == 0) {
        return cachedOpenSucceeded;
    }
    if (cachedPath != nullptr) CloseAndRelease();
    cachedOpenSucceeded = false;
    const bool opened = OpenForRequest(request) != 0;
    if (!CachePath(request.archivePath)) {
        CloseAndRelease();
        return false;
    }
    cachedOpenSucceeded = opened;
    return opened;
}

// The names handed to the host: on any failure before Release, everything
// allocated so far goes back to the host's heap.
class HostNameList {
  public:
    HostNameList(char** array, uint32_t count) : array(array), count(count) {}
    ~HostNameList() {
        if (array == nullptr) return;
        for (uint32_t i = 0; i < filled; ++i) my_free(array[i]);
        my_free(array);
    }
    HostNameList(const HostNameList&) = delete;
    HostNameList& operator=(const HostNameList&) = delete;

    bool Add(const ByteString& name) {
        const uint32_t n = uint32_t(name.size());
        char* copy = static_cast<char*>(my_alloc(n + 1));
        if (copy == nullptr) return false;
        mem_copy_sse(copy, name.data(), n);
        copy[n] = 0;
        array[filled++] = copy;
        return true;
    }
    bool Complete() const { return filled == count; }
    char** Release() {
        char** result = array;
        array = nullptr;
        return result;
    }

  private:
    char** array;
    uint32_t count;
    uint32_t filled = 0;
};

// Fills info from the open archive; false (info untouched) when the host's
// heap cannot take the names.
bool ListMembers(PluginArchiveInfo& info) {
    const int32_t count = handle.GetEntryCount();
    if (count < 0 || uint64_t(count) * sizeof(char*) > UINT32_MAX) return false;
    void* array = my_alloc(uint32_t(count) * uint32_t(sizeof(char*)));
    if (array == nullptr) return false;
    HostNameList names(static_cast<char**>(array), uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (!names.Add(handle.GetEntryName(i))) return false;
    }
    info.memberCount = uint32_t(count);
    info.kind = kPluginArchiveKind;
    info.memberNames = names.Release();
    info.banner = kBanner;
    return true;
}

}  // namespace

extern "C" {

DUV_PLUGIN_EXPORT const char* GetPluginInfo() {
    return kDescription;
}

DUV_PLUGIN_EXPORT int32_t GetPluginType() {
    return kPluginType;
}

DUV_PLUGIN_EXPORT int32_t GetFileInfo(const PluginFileRequest* request, PluginArchiveInfo* info) {
    try {
        DropCachedArchive();
        if (!OpenForRequest(*request)) return 0;
        const bool listed = ListMembers(*info);
        CloseAndRelease();
        return listed ? 1 : 0;
    } catch (...) {
        CloseAndRelease();
        return 0;
    }
}

DUV_PLUGIN_EXPORT uint32_t GetFileData(const PluginFileRequest* request, void* buffer) {
    try {
        if (!SelectArchive(*request)) return 0;
        const uint64_t size = handle.GetEntrySize(request->memberIndex);
        // A failed extraction still reports the size: the host sees the
        // member's length, the buffer holds what was written before the fault.
        if (buffer != nullptr) handle.ExtractToBuffer(request->memberIndex, buffer);
        return uint32_t(size);
    } catch (const GflException&) {
        // This member's data failed (damage, a short read): the archive stays
        // open, as the request for the next member expects; every extraction
        // starts afresh from its entry. Opening again would read and decode the
        // whole entry table once more for every failing member.
        return 0;
    } catch (...) {
        // The reader stopped mid-operation: forget the archive, the next
        // request opens afresh.
        DropCachedArchive();
        CloseAndRelease();
        return 0;
    }
}

DUV_PLUGIN_EXPORT void ReleaseAll() {
    try {
        DropCachedArchive();
    } catch (...) {
    }
}

}  // extern "C"

}  // namespace duv
