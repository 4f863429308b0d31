#pragma once
// The plug-in module as a host sees it: DUV.uve loaded by name from the
// folder of the running program, and its five exports resolved by name.
#include <string>

#include "plugin/PluginApi.h"

namespace duv {

class PluginModule {
  public:
    static constexpr const char* kModuleName = "DUV.uve";

    PluginModule();   // loads the module; check Loaded()
    ~PluginModule();  // the module stays loaded until the process ends
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool Loaded() const { return library != nullptr && error.empty(); }
    const std::string& Error() const { return error; }
    const std::string& Path() const { return path; }

    GetPluginInfoFn GetPluginInfo = nullptr;
    GetPluginTypeFn GetPluginType = nullptr;
    GetFileInfoFn GetFileInfo = nullptr;
    GetFileDataFn GetFileData = nullptr;
    ReleaseAllFn ReleaseAll = nullptr;

  private:
    void* Resolve(const char* name);

    void* library = nullptr;
    std::string path;
    std::string error;
};

// The folder of the running program, with a trailing separator.
std::string ProgramFolder();

}  // namespace duv
