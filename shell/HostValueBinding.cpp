// Binding the shell's value classes to the stand-in runtime
// (shell/HostValueBinding.h).
#include "shell/HostValueBinding.h"

#include "host/Exports.h"
#include "host/HostServices.h"
#include "host/interfaces/HostRecords.h"
#include "standin/HostRuntime.h"

namespace shell {

bool BindHostValues(const char* runtimePath, std::string& error) {
    // Never unloaded: values may be freed while the process exits.
    static standin::CHostRuntime* runtime = new standin::CHostRuntime();
    static bool bound = false;
    if (bound) return true;
    if (!runtime->IsLoaded() && !runtime->Load(runtimePath)) {
        error = runtime->Error();
        return false;
    }
    static stHostBindingRecord record{};
    record.size = sizeof record.size;
    record.hostModule = runtime->Handle();
    bInitLibrary(nullptr);
    if (Execution(kMessageBind, &record, 0, 0) != 1 || !gHostLocaleService || !gHostStringAllocator) {
        error = "the value classes could not be bound to the runtime";
        return false;
    }
    bInitDVConvFromVM(runtime->Handle(), 2, 2);
    bInitDVCalcFromVM(runtime->Handle(), 2, 2);
    bound = true;
    return true;
}

}  // namespace shell
