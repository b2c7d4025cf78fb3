// Binding to the host runtime and the messages of the Execution export. The
// component is made by the first bind and lives until the bind count drops
// back to 0; the services are asked of the runtime's "Execution" in the
// host's order and kept only when the binding as a whole succeeds.
#include "host/HostBinding.h"

#include <cstring>
#include <new>

#include "host/HostServices.h"
#include "host/interfaces/HostRecords.h"

IHostLocaleService* gHostLocaleService = nullptr;
IHostStringAllocator* gHostStringAllocator = nullptr;
IHostService9* gHostService9 = nullptr;
int64_t gHostServices[kHostServiceSlots] = {};
HostMessageCallback gHostMessageCallback = nullptr;

namespace {

int gHostBindingCount = 0;

// The services asked for before the data-block service 7, and after it.
constexpr int64_t kServicesFirst[] = {9, 10, 12, 13, 15};
constexpr int64_t kServicesLast[] = {1, 5, 2, 3, 4, 8, 14};

void DestroyComponent() {
    delete gHostComponent;
    gHostComponent = nullptr;
}

int64_t Bind(void* record) {
    // A binding needs a record that names the host module.
    if (record == nullptr) return 0;
    stHostBindingRecord binding{};
    std::memcpy(&binding, record, offsetof(stHostBindingRecord, dataBlock));
    if (binding.size >= kBindingRecordDataBlockSize) {
        std::memcpy(&binding.dataBlock, static_cast<const char*>(record) + offsetof(stHostBindingRecord, dataBlock),
                    sizeof binding.dataBlock);
    }
    if (gHostComponent == nullptr) {
        if (binding.hostModule == nullptr) return 0;
        CHostComponent* component = new (std::nothrow) CHostComponent();
        if (component == nullptr) return 0;
        gHostComponent = component;
        // A failed attach leaves no component, so the next bind tries again
        // instead of counting a binding that has no services.
        if (AttachToHost(component, binding.hostModule, binding.dataBlock) == 0) {
            DestroyComponent();
            return 0;
        }
    }
    gHostComponent->Attach(binding.attachFirst, binding.attachSecond);
    ++gHostBindingCount;
    return 1;
}

int64_t Release(void* record, int64_t first, int64_t second) {
    if (gHostBindingCount > 0) {
        --gHostBindingCount;
        if (gHostBindingCount > 0) return 1;
    }
    if (gHostComponent != nullptr) {
        DetachFromHost(gHostComponent, record, first, second);
        DestroyComponent();
    }
    return 1;
}

}  // namespace

FnHostRuntimeExecution QueryHostServices(CHostComponent* component, platform::ModuleHandle hostModule) {
    component->mHostModule = hostModule;
    auto execution = reinterpret_cast<FnHostRuntimeExecution>(platform::FindModuleSymbol(hostModule, "Execution"));
    component->mHostExecution = execution;
    return execution;
}

int32_t AttachToHost(CHostComponent* component, platform::ModuleHandle hostModule, void* dataBlock) {
    FnHostRuntimeExecution execution = QueryHostServices(component, hostModule);
    if (execution == nullptr) return 0;

    int64_t services[kHostServiceSlots] = {};
    for (int64_t n : kServicesFirst) services[n] = execution(kRuntimeQueryService, n);
    services[kServiceDataBlock] = dataBlock != nullptr ? reinterpret_cast<int64_t>(dataBlock)
                                                       : execution(kRuntimeQueryService, kServiceDataBlock);
    for (int64_t n : kServicesLast) services[n] = execution(kRuntimeQueryService, n);

    // Host strings, code pages and comparisons cannot work without these two.
    if (services[kServiceLocale] == 0 || services[kServiceStringAllocator] == 0) {
        component->mHostExecution = nullptr;
        return 0;
    }
    std::memcpy(gHostServices, services, sizeof gHostServices);
    gHostLocaleService = reinterpret_cast<IHostLocaleService*>(services[kServiceLocale]);
    gHostStringAllocator = reinterpret_cast<IHostStringAllocator*>(services[kServiceStringAllocator]);
    gHostService9 = reinterpret_cast<IHostService9*>(services[kServiceDecider]);
    return component->Start();
}

void DetachFromHost(CHostComponent* component, void* record, int64_t first, int64_t second) {
    component->mReleased = 1;
    component->Detach(record, first, second);
}

void ForceDetachFromHost() {
    if (gHostComponent == nullptr) return;
    if (gHostComponent->mReleased == 0 && gHostComponent->mHostExecution != nullptr) {
        gHostComponent->mHostExecution(kRuntimeDriverGone, 0);
    }
    DestroyComponent();
    gHostBindingCount = 0;
}

int HostBindingCount() { return gHostBindingCount; }

int64_t HandleHostMessage(uint32_t message, void* record, int64_t first, int64_t second) {
    switch (message) {
    case kMessageBind:
        return Bind(record);
    case kMessageRelease:
        return Release(record, first, second);
    case kMessageReplaceLocale:
        // A null service would make every later locale operation fail hard.
        if (record == nullptr) return 0;
        gHostLocaleService = static_cast<IHostLocaleService*>(record);
        gHostServices[kServiceLocale] = reinterpret_cast<int64_t>(record);
        return 1;
    case kMessageNotify:
        if (gHostComponent != nullptr) gHostComponent->Notify(record, first, second);
        return 1;
    case kMessageConfirm:
        if (gHostService9 != nullptr && gHostService9->Decide(record, first, second) >= 2) {
            return gHostComponent != nullptr && gHostComponent->Confirm(record) != 0 ? 1 : 2;
        }
        return 1;
    case kMessageRequest:
        return gHostComponent != nullptr && gHostComponent->HandleRequest(record, first, second) != 0 ? 1 : 0;
    default:
        return 0;
    }
}
