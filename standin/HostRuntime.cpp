// Loading the stand-in runtime module.
#include "standin/HostRuntime.h"

namespace standin {

bool CHostRuntime::Load(const char* path) {
    Unload();
    // The framework's runtime stays loaded for the life of the process, and so
    // does this one: objects it keeps for the whole run stay valid and
    // reachable after the last CHostRuntime lets it go.
    mModule = platform::LoadModule(path, platform::ModuleLifetime::Resident);
    if (mModule == nullptr) {
        mError = "cannot load the runtime module: " + platform::LastModuleError();
        return false;
    }
    mExecution = reinterpret_cast<FnHostRuntimeExecution>(platform::FindModuleSymbol(mModule, "Execution"));
    auto control = reinterpret_cast<FnRuntimeControl>(platform::FindModuleSymbol(mModule, kRuntimeControlName));
    if (mExecution == nullptr || control == nullptr) {
        mError = "the runtime module lacks \"Execution\" or its controls";
        Unload();
        return false;
    }
    mControl = control();
    mError.clear();
    return true;
}

void CHostRuntime::Unload() {
    if (mModule == nullptr) return;
    platform::UnloadModule(mModule);
    mModule = nullptr;
    mExecution = nullptr;
    mControl = nullptr;
}

}  // namespace standin
