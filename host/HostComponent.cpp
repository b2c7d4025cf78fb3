// The component object's operations: trivial answers in this driver.
#include "host/HostComponent.h"

CHostComponent* gHostComponent = nullptr;

int32_t CHostComponent::Start() { return 1; }
void CHostComponent::Attach(uint32_t, uint32_t) {}
void CHostComponent::Detach(void*, int64_t, int64_t) {}
void CHostComponent::Notify(void*, int64_t, int64_t) {}
int32_t CHostComponent::Confirm(void*) { return 1; }
int32_t CHostComponent::HandleRequest(void*, int64_t, int64_t) { return 0; }
