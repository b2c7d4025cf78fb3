// The loader's view of the stand-in runtime module (tkhostrt.so): it loads
// the module, resolves its "Execution" and its test controls, and hands out
// the module handle that the driver binds to. Several CHostRuntime objects
// share one loaded module and so one runtime state; once loaded, the module
// stays for the rest of the process, as the framework's runtime does.
#pragma once
#include <string>

#include "host/interfaces/HostExports.h"
#include "platform/Module.h"
#include "standin/runtime/RuntimeControl.h"

namespace standin {

class CHostRuntime {
public:
    CHostRuntime() = default;
    ~CHostRuntime() { Unload(); }
    CHostRuntime(const CHostRuntime&) = delete;
    CHostRuntime& operator=(const CHostRuntime&) = delete;

    // Loads the runtime module (by default the one built with this project);
    // false with Error() set when it or one of its functions is missing.
    bool Load(const char* path = TK_HOSTRT_PATH);
    void Unload();
    bool IsLoaded() const { return mModule != nullptr; }

    platform::ModuleHandle Handle() const { return mModule; }
    FnHostRuntimeExecution Execution() const { return mExecution; }
    const stRuntimeControl& Control() const { return *mControl; }
    const std::string& Error() const { return mError; }

private:
    platform::ModuleHandle mModule = nullptr;
    FnHostRuntimeExecution mExecution = nullptr;
    const stRuntimeControl* mControl = nullptr;
    std::string mError;
};

}  // namespace standin
