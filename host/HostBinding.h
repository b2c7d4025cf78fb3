// Binding to the host runtime: the messages of the driver's Execution export
// (bind 3985, release 4875, locale replacement 4878, 4879, 4963, 5238), the
// services asked of the runtime's own "Execution", and the forced detach of
// termination. The services obtained are in host/HostServices.h.
#pragma once
#include <cstdint>

#include "host/HostComponent.h"
#include "platform/Module.h"

// The Execution export: dispatches a host message; unknown messages answer 0.
int64_t HandleHostMessage(uint32_t message, void* record, int64_t first, int64_t second);

// Resolves the runtime's "Execution" in the host module into the component.
FnHostRuntimeExecution QueryHostServices(CHostComponent* component, platform::ModuleHandle hostModule);
// Keeps the module, resolves "Execution" and asks for the services; 0 when
// the runtime has no "Execution" or lacks the locale service or the string
// allocator (nothing is then kept), else the component's Start.
int32_t AttachToHost(CHostComponent* component, platform::ModuleHandle hostModule, void* dataBlock);
// Marks the component released and tells it the release.
void DetachFromHost(CHostComponent* component, void* record, int64_t first, int64_t second);
// At termination: tells the runtime (3052) when still bound, then destroys
// the component.
void ForceDetachFromHost();

// Binding messages received minus releases (never below 0).
int HostBindingCount();
