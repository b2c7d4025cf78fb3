// The root's pool of host contexts (server/DriverModule.h,
// server/HostContext.h): one host context per host-context key of the host's
// file handles, made by the first record operation or name given for that
// key, and dropped once it holds no table context when a caller gives it
// back, or when the host ends it. Every operation takes gDriverLock.
#include <new>

#include "host/ErrorContext.h"
#include "host/Library.h"
#include "host/interfaces/HostFileHandle.h"
#include "platform/ReentrantLock.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"

namespace {

using platform::ReentrantLockGuard;

void* PoolKey(int64_t key) { return CSharedObjectIdMap::IdKey(key); }

}  // namespace

CHostContext* CDriverModule::FindHostContext(IHostFileHandle* handle) {
    if (!handle) return nullptr;
    ReentrantLockGuard lock(gDriverLock);
    auto* found = static_cast<CHostContext*>(m_hostContexts.FindObject(PoolKey(handle->GetHostContextKey())));
    if (found) found->AddInternalReference();
    return found;
}

CHostContext* CDriverModule::CreateHostContext(IHostFileHandle* handle) {
    if (!handle) return nullptr;
    ReentrantLockGuard lock(gDriverLock);
    const int64_t key = handle->GetHostContextKey();
    // One host context per key: a second one would never be found again.
    if (m_hostContexts.Find(PoolKey(key))) return nullptr;
    CHostContext* hostContext = NewHostContext(handle);
    if (!hostContext) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    hostContext->SetKey(key);
    if (!m_hostContexts.InsertRetained(PoolKey(key), hostContext)) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    hostContext->AddInternalReference();
    return hostContext;
}

CHostContext* CDriverModule::FindOrCreateHostContext(IHostFileHandle* handle, int32_t* created) {
    if (created) *created = 0;
    ReentrantLockGuard lock(gDriverLock);
    if (CHostContext* found = FindHostContext(handle)) return found;
    CHostContext* hostContext = CreateHostContext(handle);
    if (hostContext && created) *created = 1;
    return hostContext;
}

int32_t CDriverModule::ReleaseHostContext(IHostFileHandle*, CHostContext* hostContext) {
    ReentrantLockGuard lock(gDriverLock);
    if (!hostContext || hostContext->GetInternalCount() <= 0) return 0;
    // The pool's entry is found by the key the host context entered it
    // under, and only when it is this very object.
    void* key = PoolKey(hostContext->GetKey());
    const bool pooled = m_hostContexts.Find(key) == static_cast<CSharedObject*>(hostContext);
    if (!pooled) return hostContext->ReleaseInternalReference();
    // The pool still holds its reference, so the host context lives on here.
    const int32_t left = hostContext->ReleaseInternalReference();
    if (hostContext->GetTableContextCount() > 0) return left;
    m_hostContexts.Remove(key, nullptr, nullptr);
    hostContext->SetKey(-1);
    ReleaseSharedObject(hostContext);
    return 0;
}

int32_t CDriverModule::SetHostContextText(IHostFileHandle* fileHandle, const char16_t* text) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    CHostContext* hostContext = FindOrCreateHostContext(fileHandle, nullptr);
    if (!hostContext) return 0;
    hostContext->SetName(text);
    // A plain give-back: the host context stays pooled without tables.
    hostContext->ReleaseInternalReference();
    return 1;
}

int32_t CDriverModule::CloseHostContext(IHostFileHandle* fileHandle) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    CHostContext* hostContext = FindHostContext(fileHandle);
    if (!hostContext) return 0;
    hostContext->CloseAllTables();
    ReleaseHostContext(fileHandle, hostContext);
    return 1;
}
