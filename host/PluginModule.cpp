/*
 * Finds the running program's folder, loads the plug-in module from it and looks up the exports,
 * all inside the constructor. The platform differences are confined to three helpers with the same
 * signatures in both branches. Failures are not thrown: the first one is kept in error, which
 * Loaded() checks along with the library handle, so callers must test Loaded() before using a
 * function pointer.
 */
#include "host/PluginModule.h"

#if defined(_WIN32)
#include "platform/Win32.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace duv {
namespace {

#if defined(_WIN32)
std::string RunningProgram() {
    char buffer[4 * MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, DWORD(sizeof buffer));
    // A result equal to the buffer size means the path was cut off, so it is treated as unknown
    // and becomes empty.
    return std::string(buffer, n < sizeof buffer ? n : 0);
}

void* OpenLibrary(const std::string& path, std::string& error) {
    void* library = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (library == nullptr) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}
#else
std::string RunningProgram() {
    std::string file(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", file.data(), file.size());
    // readlink writes no terminating null, so its result sets the length; a failure (-1) gives an
    // empty string.
    file.resize(n > 0 ? size_t(n) : 0);
    return file;
}

void* OpenLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears its message when called, so the result is held and tested instead of
        // asking twice.
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    }
    return library;
}

void* FindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}
#endif

}  // namespace

std::string ProgramFolder() {
    const std::string file = RunningProgram();
    const size_t cut = file.find_last_of("\\/");
    // Keeps the separator so that a file name can be appended directly: "/opt/app/host" gives
    // "/opt/app/".
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

PluginModule::PluginModule() : path(ProgramFolder() + kModuleName) {
    library = OpenLibrary(path, error);
    if (library == nullptr) return;
    GetPluginInfo = reinterpret_cast<GetPluginInfoFn>(Resolve("GetPluginInfo"));
    GetPluginType = reinterpret_cast<GetPluginTypeFn>(Resolve("GetPluginType"));
    GetFileInfo = reinterpret_cast<GetFileInfoFn>(Resolve("GetFileInfo"));
    GetFileData = reinterpret_cast<GetFileDataFn>(Resolve("GetFileData"));
    ReleaseAll = reinterpret_cast<ReleaseAllFn>(Resolve("ReleaseAll"));
}

// The module stays loaded until the process ends, as hosts keep their
// plug-ins: its static objects are destroyed at exit, and memory that the
// platform layer keeps for the whole process stays reachable until then.
PluginModule::~PluginModule() = default;

void* PluginModule::Resolve(const char* name) {
    void* symbol = FindSymbol(library, name);
    // Only the first missing export is named; later lookups still run but leave the message alone.
    if (symbol == nullptr && error.empty()) error = std::string("missing export ") + name;
    return symbol;
}

}  // namespace duv
