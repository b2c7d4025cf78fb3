// Binding the driver code linked into a test program to the stand-in runtime.
#include "tests/support/InProcessHost.h"

#include <cstddef>

#include "host/Exports.h"
#include "host/HostServices.h"
#include "host/interfaces/HostRecords.h"
#include "platform/Module.h"
#include "standin/HostRuntime.h"

namespace tk::test {

namespace {

struct InProcessBinding {
    standin::CHostRuntime runtime;
    bool bound = false;
    bool conversions = false;
    bool calculations = false;

    InProcessBinding() {
        if (!runtime.Load()) {
            ADD_FAILURE() << runtime.Error();
            return;
        }
        bInitLibrary(nullptr);
        bound = Execution(kMessageBind, &Record(), 0, 0) == 1 && gHostLocaleService != nullptr &&
                gHostStringAllocator != nullptr;
        conversions = bInitDVConvFromVM(runtime.Handle(), 2, 2) == 1;
        calculations = bInitDVCalcFromVM(runtime.Handle(), 2, 2) == 1;
    }

    stHostBindingRecord& Record() {
        static stHostBindingRecord record{};
        record.size = sizeof record.size;  // no data block
        record.hostModule = runtime.Handle();
        return record;
    }
};

// Kept for the whole program and never unloaded: the driver code may free a
// host string or tell the runtime it goes away during the program's exit.
InProcessBinding& Binding() {
    static InProcessBinding* binding = new InProcessBinding();
    return *binding;
}

}  // namespace

bool BindInProcessHost() { return Binding().bound; }
bool InProcessConversionsReady() { return Binding().conversions; }
bool InProcessCalculationsReady() { return Binding().calculations; }
const standin::stRuntimeControl& Runtime() { return Binding().runtime.Control(); }
void* RuntimeModule() { return Binding().runtime.Handle(); }

const standin::stValueControl& ValueControl() {
    static const standin::stValueControl* control = [] {
        auto fn = reinterpret_cast<standin::FnValueControl>(
            platform::FindModuleSymbol(RuntimeModule(), standin::kValueControlName));
        return fn ? fn() : nullptr;
    }();
    return *control;
}

}  // namespace tk::test
