// The driver's component object: one at a time, made by the first binding
// message and destroyed by the last release or by termination. Its virtual
// operations are the slots through which the host's messages reach an object;
// in this driver they do nothing but answer. Slot order: Start, Attach,
// Detach, Notify, Confirm, HandleRequest (no virtual destructor: the class is
// final and deleted as itself).
#pragma once
#include <cstdint>

#include "host/interfaces/HostExports.h"
#include "platform/Module.h"

class CHostComponent final {
public:
    virtual int32_t Start();
    virtual void Attach(uint32_t first, uint32_t second);
    virtual void Detach(void* record, int64_t first, int64_t second);
    virtual void Notify(void* record, int64_t first, int64_t second);
    virtual int32_t Confirm(void* record);
    virtual int32_t HandleRequest(void* record, int64_t first, int64_t second);

    platform::ModuleHandle mHostModule = nullptr;
    FnHostRuntimeExecution mHostExecution = nullptr;
    int32_t mReleased = 0;
};

// The component made by the first binding message; null when unbound.
extern CHostComponent* gHostComponent;
